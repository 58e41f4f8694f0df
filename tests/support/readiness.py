"""A class whose host table cannot be made, seen from a fresh process.

The stand-in is told to fail the resolution of some delegates
(STANDIN_FAIL_DELEGATES); a snippet then tries the class's members, and
`attempt` prints one line for each: "label: ok", or the TypeError's text
followed by " <- " and the text of its cause, and " (context differs)" when
that cause is not also the exception's context."""
import standin

ATTEMPT = """
def attempt(label, action):
    try:
        action()
        print("%s: ok" % label)
    except TypeError as error:
        chain = str(error)
        if error.__cause__ is not None:
            chain += " <- " + str(error.__cause__)
            if error.__context__ is not error.__cause__:
                chain += " (context differs)"
        print("%s: %s" % (label, chain))
"""


def not_ready(bridge, method, code):
    """The text of a host table whose delegate `method` failed to resolve."""
    return ("While initializing the host for the '%s (Assembly=WrpInterop.Zantor.Vantrel)' type, an error "
            "occurred - Method '%s' not found (error=%d)" % (bridge, method, code))


class ReadinessRuns(object):
    """Mixed into a TestCase: PRELUDE holds the imports its snippets use."""
    PRELUDE = ""

    def run_lines(self, body, fail):
        """The lines a snippet printed, with the delegates `fail` names failing."""
        code, out, err = standin.run_snippet(self.PRELUDE + ATTEMPT + body, STANDIN_FAIL_DELEGATES=fail)
        self.assertEqual(code, 0, err)
        return out.splitlines()
