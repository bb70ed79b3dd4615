// The compiled header of a target that has no sources of its own needs one file to attach to.
