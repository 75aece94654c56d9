// The host of a precompiled header; its object is never linked.
