print("loading from extra_dir")
where = "extra_dir"
