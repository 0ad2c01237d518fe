// Variant, DateTime and ValueQT: written by the value layer's engineer.
