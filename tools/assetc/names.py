"""The entry-name check: how many of the names the finished pack carries exist yet."""

from errors import AssetError


def read_targets(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                names.append(line)
    if len(set(names)) != len(names):
        raise AssetError(f"{path}: a name is listed twice")
    return names


def report(targets, entries):
    have = [n for n in targets if n in entries]
    kinds = {}
    for n in targets:
        k = n.split(":", 1)[0]
        total, present = kinds.get(k, (0, 0))
        kinds[k] = (total + 1, present + (n in entries))
    extra = sorted(n for n in entries if n not in set(targets))
    lines = [f"assetc: {len(have)} of {len(targets)} listed entry names exist in the pack ("
             + ", ".join(f"{k}: {p}/{t}" for k, (t, p) in kinds.items()) + ")"]
    if extra:
        lines.append(f"assetc: {len(extra)} further entries: {' '.join(extra)}")
    return "\n".join(lines)
