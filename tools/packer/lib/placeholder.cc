// Keeps the writer library non-empty while it has no other source.
