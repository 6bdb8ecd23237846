NAME = "found in /lib"
