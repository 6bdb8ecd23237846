print("loading circ_a")
a_early = "early"
import circ_b
a_late = circ_b.b_value
