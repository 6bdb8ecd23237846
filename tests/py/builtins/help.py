# Expected output written by hand: help() texts are this system's own.
help(None)
import __future__

help(__future__)
