// Placeholder: filled in as the decoders land.
