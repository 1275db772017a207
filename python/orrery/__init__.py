"""Host-side tool chain of the board's sequencer."""
