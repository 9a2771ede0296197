# The deep-zoom suite's locations for bench/suite.py and bench/fixed.py: the
# three public benchmark locations at hand (the 1e14 and 1e50 kfr files of
# ../shared/views, the 5e113 view its README gives) and the views of
# bench/views/ that stand in for the three kept for an independent check.
import os

here = os.path.dirname(os.path.abspath(__file__))
shared = os.path.join(here, "..", "..", "shared", "views")
views = os.path.join(here, "views")

# zoom 5e113, as ../shared/views/README.md gives it
v5e113 = ["--view",
          "-1.47981577613247326072298452597877854692240725774045369689878510139864920741002"
          "293820250517329282011227363313053159203914640783",
          "6.39111932613617271521396322556715729573039189439847360473949364712209519618133"
          "21928573067036466151147195436388486168819318e-4", "4e-114"]

# name, arguments of the program
public = [("1e14", [os.path.join(shared, "benchmark-1e14.kfr")]),
          ("1e50", [os.path.join(shared, "benchmark-1e50.kfr")]),
          ("5e113", v5e113)]

# file of bench/views/, the public location it stands in for
stand_ins = {"minibrot-p69804.olq": "5e227", "minibrot-p57459.olq": "4e533",
             "misiurewicz-1e-1100.olq": "1e1086"}
