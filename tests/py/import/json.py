marker = "local json"
