print("loading pkg.rel")
from . import sub
from .sub import name as sub_name
from .inner import deep
