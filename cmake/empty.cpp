// Keeps a subsystem archive that has no sources yet well-formed.
