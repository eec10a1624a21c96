// Keeps the behaviour library non-empty while it has no other source.
