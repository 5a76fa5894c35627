"""The sweep over every folder of examples/ (see sweep.py), one area of them per CTest test
(SKELVANE_SWEEP_AREA; all areas when unset). By hand: SKELVANE_SWEEP_FOLDERS=a,b picks folders,
SKELVANE_SWEEP_TYPES=area,... the areas whose types run with them, and
SKELVANE_SWEEP_VERBOSE=1 prints the known failures too."""

import os
import unittest

import harness
import sweep


def import_section(type_):
    path = os.path.join(sweep.DOCS, type_[len("skelvane_"):] + ".md")
    with open(path) as f:
        text = f.read()
    return text[text.index("## Import"):]


class AreasTest(unittest.TestCase):
    def test_every_exception_is_on_the_docs_page(self):
        """What an import cannot read back is named in the Import section of the type's page."""
        for table in (sweep.IMPORT_UNANSWERED, sweep.CONFIG_ONLY):
            for type_, attributes in table.items():
                if type_ == "*":
                    continue
                section = import_section(type_)
                for attribute in attributes:
                    with self.subTest(type=type_, attribute=attribute):
                        # By its name, or in words ("the initial root password").
                        self.assertRegex(section.lower(), r"\b(%s|%s)" % (
                            attribute, attribute.replace("_", " ")))

    def test_every_example_folder_is_swept_once(self):
        listed = [f for area in sweep.AREAS.values() for f in area]
        self.assertEqual(sorted(listed), sweep.folders())


_area = os.environ.get("SKELVANE_SWEEP_AREA")
_folders = sweep.AREAS[_area] if _area else sorted(sweep.folders())
if os.environ.get("SKELVANE_SWEEP_FOLDERS"):
    _folders = [f for f in os.environ["SKELVANE_SWEEP_FOLDERS"].split(",") if f]
_type_areas = [_area] if _area else sorted(sweep.AREAS)
if os.environ.get("SKELVANE_SWEEP_FOLDERS"):
    _type_areas = [a for a in os.environ.get("SKELVANE_SWEEP_TYPES", "").split(",") if a]
SweepTest = sweep.sweep_case(_folders, _type_areas)

if __name__ == "__main__":
    harness.main()
