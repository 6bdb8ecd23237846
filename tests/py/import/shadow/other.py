kind = "inside dir"
