# statistics, overview, automatic control, crates, set current, settings, script console
