// Returns a fixed number under an unmangled C name, by which a loader can look it up.
extern "C" int vornProbeAnswer()
{
    return 42;
}
