"""What the PBX double does with a number dialled to it: the demo plan, and what a test scripts over it.

A behaviour is a dict:
  "answer": "echo" | "tone" | None   answer (after "after_ms") with that audio; None: never answer
                                     ("room": a conference room's mix, which the plan gives room numbers)
  "code": n                          instead of answering, end the INVITE with this status (486, 603, 404, ...)
  "ring": true                       send 180 Ringing first
  "early": "tone" | "echo"           send 183 with that audio first (early media)
  "after_ms": n                      wait this long before the final answer (default 0)
  "freq": hz                         the tone's frequency (default 1000)
  "hangup_after_ms": n               hang up this long after answering
  "callback_ms": n                   this long after the call ends, call the caller back (with "callback")
  "callback": {...}                  the callback's From, display name, headers and audio, as for POST /calls
  "refer": n                         the status of the final NOTIFY when a call is transferred here
  "refer_answer": n                  answer the REFER itself with this status (403, 488, ...): nothing is dialled
  "refer_in_call": n                 answer every REFER sent in a call to this number with this status
"""

import copy
import re

TONE = 1000.0

QUEUE_CALLBACK = {
    "from": "+15550123",
    "display": "Demo Queue - +15550100",
    "answer": "echo",
    "headers": [
        "X-Queue-Name: Demo Queue",
        "Diversion: <sip:+15550100@localhost>;reason=unconditional",
        "P-Called-Party-ID: <sip:+15550100@localhost>",
        'P-Asserted-Identity: "Demo Caller" <sip:+15550123@localhost>',
    ],
}

# Demo extensions; README.md lists them.
DEMO = {
    "600": {"answer": "echo"},
    "601": {"answer": "tone"},
    "602": {"answer": "tone", "hangup_after_ms": 2000, "callback_ms": 3000, "callback": QUEUE_CALLBACK},
    "180": {"ring": True, "answer": None},
    "183": {"early": "tone", "answer": None},
    "486": {"ring": True, "code": 486},
    "603": {"ring": True, "code": 603},
}

ANSWER_DID = {"answer": "echo"}
NOT_FOUND = {"code": 404}


def room_of(number):
    """The room a number joins: the host's number 88001..89000 names it, a member number has "78" in place of
    the leading "88" (89000 is its own member number)."""
    if re.fullmatch(r"78\d{3}", number):
        number = "88" + number[2:]
    if not re.fullmatch(r"\d{5}", number):
        return None
    return number if 88001 <= int(number) <= 89000 else None


class DialPlan:
    def __init__(self):
        self.scripted = {}

    def script(self, number, behaviour):
        self.scripted[number] = behaviour

    def reset(self):
        self.scripted = {}

    def behaviour(self, number):
        """The behaviour for a dialled user part (star codes and "#" as dialled)."""
        if number in self.scripted:
            return copy.deepcopy(self.scripted[number])
        if number in DEMO:
            return copy.deepcopy(DEMO[number])
        if room_of(number):
            return {"answer": "room", "room": room_of(number)}
        digits = re.sub(r"[^\d]", "", number)
        # A DID: a full phone number is answered; a short number not listed does not exist.
        if len(digits) >= 7 and re.fullmatch(r"\+?\d+", number):
            return copy.deepcopy(ANSWER_DID)
        if "*" in self.scripted:
            return copy.deepcopy(self.scripted["*"])
        return copy.deepcopy(NOT_FOUND)
