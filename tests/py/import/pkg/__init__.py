print("loading pkg")
from . import sub
pkg_value = "pkg"
