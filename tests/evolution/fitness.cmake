# Tests of the fast evaluation against the reference.
