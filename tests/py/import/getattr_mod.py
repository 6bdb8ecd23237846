real = "real"


def __getattr__(name):
    return "dyn:" + name
