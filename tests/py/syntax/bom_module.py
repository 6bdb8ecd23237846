value = "module with a mark"
