print("loading circ_b")
import circ_a
b_value = "b sees " + circ_a.a_early
b_saw_late = hasattr(circ_a, "a_late")
