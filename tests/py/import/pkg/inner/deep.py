print("loading pkg.inner.deep")
from .. import sub
from ..sub import name
where = name
