"""The repository README's Python examples run as written."""

import re

import numpy as np
import pytest

from conftest import located

cv2 = pytest.importorskip("cv2")


def test_the_readme_example_draws_lines(tmp_path, monkeypatch):
    readme = located("VELMORA_README", "README.md").read_text()
    example = re.search(r"^## Python$.*?^```python\n(.*?)^```", readme,
                        re.MULTILINE | re.DOTALL).group(1)
    scene = np.full((160, 200), 40, np.uint8)
    cv2.rectangle(scene, (30, 25), (170, 130), 220, -1)
    cv2.line(scene, (0, 150), (199, 60), 160, 3)
    monkeypatch.chdir(tmp_path)
    cv2.imwrite("scene.png", scene)

    exec(compile(example, "README.md", "exec"), {})

    drawn = cv2.imread("lines.png")
    red = (drawn[..., 2] == 255) & (drawn[..., 1] == 0) & (drawn[..., 0] == 0)
    assert red.sum() > 500


def test_the_readme_dask_example_runs(monkeypatch, capsys):
    readme = located("VELMORA_README", "README.md").read_text()
    example = re.search(r"^### Many images and huge images on Dask$.*?^```python\n(.*?)^```",
                        readme, re.MULTILINE | re.DOTALL).group(1)
    exec(compile(example, "README.md", "exec"), {"__name__": "__main__"})
    assert capsys.readouterr().out.count("[[") == 2  # the two corners it prints
