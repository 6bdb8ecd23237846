which = "source"
