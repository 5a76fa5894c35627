"""Passing states: each kind that the cloud moves through states lists them here, and the control
path holds one object in one of them while a client meets it.

A kind declares (in its own module) the field that carries its state, the states in which the
cloud takes calls, and each passing state with the state it leads to (None: the object's end)
and the calls the cloud refuses meanwhile ("modify", "delete"). The list is the cloud's, written
apart from the client: a client's own table of passing states is checked against it.

`POST /_fake/passing/<kind>/<id>` `{"state": S, "reads": n, "seconds": s}` puts the object in S
until it has answered n reads that name it (default 2: the check before a call and one poll of
the wait that follows) or s seconds passed (default 30), then moves it to the state S leads to
(or removes it). Meanwhile a call that S refuses and that names the object (its ID, or a name
the kind declares, among its parameters) is refused with the code the kind declares, and
listed in the hold's `refused`.
`GET /_fake/passing` lists every declared kind; `GET /_fake/passing/holds` the holds with
what each met (the calls that named the object while it was held, and what it is now).
"""

import re
import time

from cloud import core

REFUSALS = ("modify", "delete")
# Calls that only read; every other call changes the object.
READ_RE = re.compile(r"^(Ulmix)?(Describe|Get|List|Download)")
# Calls that end an object.
DELETE_RE = re.compile(r"^(Ulmix)?(Delete|Terminate|Release)")

DECLARED = {}


def declare(kind, field, settled, passing, refusal, names=(), status=None, get=None, put=None):
    """`kind` (a core.Kind) moves through the states in `field`: `settled`, the states in which
    the cloud takes calls, and `passing`, {state: (what it leads to, refused calls)}: a settled
    state, None for the object's end, or fn(obj) -> a settled state (it may change the object
    as the cloud does on the way). `refusal` is the code the cloud refuses a call with, with the
    HTTP `status` of a REST service's refusal. `get(obj)` and `put(obj, state)` read and set the
    state where it is more than the one field (a REST object's status record)."""
    for state, (leads_to, refuses) in passing.items():
        if isinstance(leads_to, str) and leads_to not in settled:
            raise ValueError("%s: %s leads to %s, not a settled state" % (kind.name, state,
                                                                         leads_to))
        if not set(refuses) <= set(REFUSALS):
            raise ValueError("%s: %s refuses %r" % (kind.name, state, refuses))
    DECLARED[kind.name] = {"kind": kind, "field": field, "settled": tuple(settled),
                           "passing": dict(passing), "names": tuple(names),
                           "refusal": refusal, "status": status,
                           "get": get or (lambda obj: obj[field]),
                           "put": put or (lambda obj, value: obj.__setitem__(field, value))}


def _state_of(kind, obj):
    return DECLARED[kind]["get"](obj)


def _holds(state):
    return state.__dict__.setdefault("passing_holds", [])


def _object(state, hold):
    """The held object while it is still held, else None."""
    obj = state.tables[hold["kind"]].get(hold["id"])
    if (obj is None or not obj.get("_held")
            or _state_of(hold["kind"], obj) != hold["state"]):
        return None
    return obj


def _end(state, hold, obj):
    """The hold's object leaves its passing state now (the caller holds the store's lock)."""
    obj.pop("_next", None)
    if _leads_to(hold["kind"], hold["state"]) is None:
        state.remove(hold["kind"], hold["id"])
    else:
        _finish(hold["kind"], hold["state"])(obj)


def _leads_to(kind, held):
    return DECLARED[kind]["passing"][held][0]


def _finish(kind, held):
    """fn(obj): the object leaves `held` for the state it leads to."""
    spec = DECLARED[kind]
    leads_to = spec["passing"][held][0]

    def finish(obj):
        obj["_held"] = False
        spec["put"](obj, leads_to(obj) if callable(leads_to) else leads_to)
    return finish


def _names(hold, obj):
    spec = DECLARED[hold["kind"]]
    values = {obj[spec["kind"].id_field]}
    values.update(obj[n] for n in spec["names"] if obj.get(n))
    return values


def check_call(state, action, form):
    """Run before every API call (after the due transitions): a held object answers the reads
    that name it in its passing state, and a call that the state refuses is refused."""
    holds = _holds(state)
    if not holds:
        return
    if hasattr(form, "pairs"):
        values = {v for _, v in form.pairs}
    elif hasattr(form, "labels"):
        # A REST request names its object in its path.
        values = set(form.labels.values())
    else:
        return
    for hold in holds:
        obj = _object(state, hold)
        if obj is None or not (_names(hold, obj) & values):
            continue
        if READ_RE.match(action or ""):
            if hold["met"] >= hold["reads"]:
                _end(state, hold, obj)
            else:
                hold["met"] += 1
            continue
        call = "delete" if DELETE_RE.match(action) else "modify"
        refused = call in DECLARED[hold["kind"]]["passing"][hold["state"]][1]
        hold["calls"].append({"action": action, "call": call, "refused": refused})
        if refused:
            spec = DECLARED[hold["kind"]]
            message = "The %s '%s' is %s." % (hold["kind"], hold["id"], hold["state"])
            if spec["status"] is None:
                raise core.ApiError(spec["refusal"], message)
            raise core.ApiError(spec["refusal"], message, spec["status"])


def _shown(state, hold):
    out = {k: v for k, v in hold.items() if not k.startswith("_")}
    obj = state.tables[hold["kind"]].get(hold["id"])
    out["held"] = _object(state, hold) is not None
    out["state_now"] = _state_of(hold["kind"], obj) if obj else None
    out["refused"] = [c["action"] for c in hold["calls"] if c["refused"]]
    return out


def _listing():
    return {name: {"field": spec["field"], "id_field": spec["kind"].id_field,
                   "settled": list(spec["settled"]),
                   "passing": {s: {"leads_to": "(as the object is)" if callable(lt) else lt,
                                   "refuses": list(r)}
                               for s, (lt, r) in spec["passing"].items()}}
            for name, spec in sorted(DECLARED.items())}


def control(cloud, method, parts, data):
    """/_fake/passing[/holds | /<kind>/<id>]."""
    if method == "GET" and len(parts) == 1:
        return {"kinds": _listing()}
    state = cloud.state
    with state.lock:
        state.advance()
        holds = _holds(state)
        if method == "GET" and parts[1:] == ["holds"]:
            return {"holds": [_shown(state, h) for h in holds]}
        if method == "POST" and len(parts) == 3:
            kind, ident = parts[1], parts[2]
            spec = DECLARED.get(kind)
            if spec is None:
                raise ValueError("the kind %r declares no passing states" % kind)
            held = data.get("state")
            if held not in spec["passing"]:
                raise ValueError("%r is no passing state of %s (%s)" % (
                    held, kind, ", ".join(sorted(spec["passing"]))))
            obj = state.find(kind, ident)
            spec["put"](obj, held)
            obj["_held"] = True
            # The hold replaces the object's own pending change; settling ends it too.
            deadline = time.monotonic() + float(data.get("seconds", 30))
            if _leads_to(kind, held) is None:
                state.step_at(obj, deadline, None, remove=True)
            else:
                state.step_at(obj, deadline, _finish(kind, held))
            hold = {"kind": kind, "id": ident, "state": held,
                    "reads": int(data.get("reads", 2)), "met": 0, "calls": []}
            holds[:] = [h for h in holds if (h["kind"], h["id"]) != (kind, ident)]
            holds.append(hold)
            return _shown(state, hold)
    raise KeyError("/".join(["_fake"] + parts))


core.CALL_CHECKS.append(check_call)
core.CONTROL_ROUTES["passing"] = control
