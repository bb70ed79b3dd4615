"""A stand-in for the hosted backend: REST under /api, the meetings origin, and the realtime socket."""
