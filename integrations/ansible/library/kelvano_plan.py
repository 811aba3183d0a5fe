#!/usr/bin/python
# -*- coding: utf-8 -*-
# Applies a Kelvano or Brannock plan file on a Mac: runs `PROGRAM plan apply PLAN --json` there
# (with --dry-run in check mode) and turns its JSON lines into an Ansible result.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kelvano_plan
short_description: Bring a Mac in line with a Kelvano or Brannock plan file
description:
  - Runs C(kelvano plan apply PLAN --json) (or C(brannock ...)) on the target and reports each
    item of the plan as it came out.
  - The plan is given as its text (O(plan_content), read on the controller with a C(file)
    lookup), which the module keeps in a file only root can read while the program runs, or as
    the path of a plan file already on the target (O(plan)).
  - Nothing that already matches the plan is done again, so a second run reports no change.
  - In check mode the plan is applied with C(--dry-run), which changes nothing on the Mac; the
    task reports C(changed) when applying the plan would change something.
options:
  plan:
    description: Path of the plan file (TOML) on the target. One of O(plan) and O(plan_content)
      is required.
    type: path
  plan_content:
    description: The text of the plan (TOML).
    type: str
  plan_name:
    description: What messages call a plan given as O(plan_content) ("plan.toml:2:1 ...").
    type: str
    default: plan.toml
  program:
    description:
      - C(kelvano) (the Claude product, C(product = "claude")), C(brannock) (Java,
        C(product = "java")), or the full path of either program.
      - A bare name is looked up on C(PATH), then in C(/opt/homebrew/bin) and C(/usr/local/bin).
    type: str
    default: kelvano
  user:
    description:
      - The account whose Mac set-up the plan is for (C(--user NAME)).
      - Needed when the task runs as root, with C(become).
    type: str
  root:
    description:
      - The system root of a simulated Mac to apply the plan to instead of this machine
        (C(--root DIR)), for trying a plan out.
    type: path
  environment:
    description:
      - Variables for the program, such as the API keys that the plan's C(key_env) entries name.
      - Their values are hidden from Ansible's output and logs.
    type: dict
    default: {}
notes:
  - Supports check mode.
  - The program's exit code 2 (a plan it cannot read, a refused C(--user)) fails the task with
    the program's own message; nothing was changed.
"""

EXAMPLES = r"""
- name: Set the Mac up as the plan says
  kelvano_plan:
    plan_content: "{{ lookup('file', 'plan.toml') }}"
    user: ada
    environment:
      FIRECRAWL_API_KEY: "{{ vault_firecrawl_api_key }}"
  become: true

- name: Java, with Brannock
  kelvano_plan:
    plan: /Users/Shared/java-plan.toml
    program: brannock
    user: ada
  become: true
"""

RETURN = r"""
changed:
  description: Whether an item changed (in check mode, whether one would change).
  type: bool
  returned: always
msg:
  description: One sentence with the counts; on failure also which items failed and why.
  type: str
  returned: always
  sample: "The Mac matches the plan: 2 changed, 5 unchanged."
results:
  description: One object per plan item, in the order the items ran.
  type: list
  elements: dict
  returned: when the plan was read
  contains:
    id:
      description: The item's id (C(homebrew), C(claude-desktop), C(skill:SLUG), C(java), ...).
      type: str
    title:
      description: The item's name for people.
      type: str
    status:
      description: C(unchanged), C(changed), C(failed), C(skipped) or, in check mode,
        C(wouldChange).
      type: str
    reason:
      description: What was found, what was done, or why it failed.
      type: str
    changes:
      description: The steps run (or, in check mode, that would run).
      type: list
      elements: str
    journalIds:
      description: The numbers C(kelvano changes) lists for this item's changes; C(kelvano
        restore N) undoes one.
      type: list
      elements: int
    exitCode:
      description: A failed program's exit code, when known.
      type: int
  sample:
    - id: claude-desktop
      title: Claude Desktop
      status: changed
      reason: Installed Claude Desktop.
      changes: [Install Claude Desktop]
      durationSeconds: 4.1
      journalIds: [7]
summary:
  description: The program's summary line (counts, C(changed), C(failed), C(exitCode),
    C(durationSeconds), C(dryRun), C(product)).
  type: dict
  returned: when the plan was read
rc:
  description: The program's exit code (0 done, 1 an item failed, 2 bad plan or arguments).
  type: int
  returned: always
cmd:
  description: The command line that ran.
  type: list
  elements: str
  returned: always
stderr:
  description: The program's transcript of what it ran, with secrets masked.
  type: str
  returned: always
"""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule

PROGRAMS = ("kelvano", "brannock")
SCHEMA_VERSION = 1
# The order the counts are told in.
COUNT_WORDS = (
    ("changed", "changed"),
    ("wouldChange", "would change"),
    ("unchanged", "unchanged"),
    ("failed", "failed"),
    ("skipped", "skipped"),
)


def find_program(module, program):
    if "/" in program:
        if not (os.path.isfile(program) and os.access(program, os.X_OK)):
            module.fail_json(msg="%s isn't an executable program." % program, rc=None, cmd=[])
        return program
    if program not in PROGRAMS:
        module.fail_json(
            msg="program must be kelvano, brannock or a full path, not %r." % program,
            rc=None,
            cmd=[],
        )
    found = module.get_bin_path(program, opt_dirs=["/opt/homebrew/bin", "/usr/local/bin"])
    if not found:
        module.fail_json(
            msg="%s isn't installed on this Mac (not on PATH, nor in /opt/homebrew/bin or "
            "/usr/local/bin); give its full path as program." % program,
            rc=None,
            cmd=[],
        )
    return found


def read_lines(stdout):
    """The JSON lines of standard output: (items, summary, error, unreadable line or None)."""
    items, summary, error = [], None, None
    for line in stdout.splitlines():
        if not line.strip():
            continue
        try:
            record = json.loads(line)
        except ValueError:
            return items, summary, error, line
        if not isinstance(record, dict) or record.get("schemaVersion") != SCHEMA_VERSION:
            return items, summary, error, line
        kind = record.pop("type", None)
        del record["schemaVersion"]
        if kind == "item":
            items.append(record)
        elif kind == "summary":
            summary = record
        elif kind == "error":
            error = record
    return items, summary, error, None


def counts_sentence(summary, items):
    counts = summary.get("counts") if summary else None
    if not isinstance(counts, dict):
        counts = {}
        for item in items:
            counts[item.get("status")] = counts.get(item.get("status"), 0) + 1
    parts = ["%d %s" % (counts[key], words) for key, words in COUNT_WORDS if counts.get(key)]
    return ", ".join(parts) if parts else "nothing to do"


def failure_sentence(items):
    told = []
    for item in items:
        if item.get("status") != "failed":
            continue
        reason = " ".join((item.get("reason") or "no reason given").split()).rstrip(".")
        if item.get("exitCode") is not None and "exit code" not in reason:
            reason += " (exit code %s)" % item["exitCode"]
        told.append("%s: %s" % (item.get("title") or item.get("id"), reason))
    return "; ".join(told)


def last_lines(text, count=5):
    lines = [line for line in text.splitlines() if line.strip()]
    return " ".join(lines[-count:])


def main():
    module = AnsibleModule(
        argument_spec=dict(
            plan=dict(type="path"),
            plan_content=dict(type="str"),
            plan_name=dict(type="str", default="plan.toml"),
            program=dict(type="str", default="kelvano"),
            user=dict(type="str"),
            root=dict(type="path"),
            environment=dict(type="dict", default={}, no_log=True),
        ),
        required_one_of=[("plan", "plan_content")],
        mutually_exclusive=[("plan", "plan_content")],
        supports_check_mode=True,
    )
    params = module.params
    program = find_program(module, params["program"])
    if params["plan_content"] is None:
        run(module, program, params["plan"], None)
        return
    # Readable by root alone (mkstemp's 0600), and gone again whatever happens.
    descriptor, path = tempfile.mkstemp(prefix="kelvano-plan.", suffix=".toml")
    try:
        with os.fdopen(descriptor, "w") as plan:
            plan.write(params["plan_content"])
            if not params["plan_content"].endswith("\n"):
                plan.write("\n")
        run(module, program, path, params["plan_name"])
    finally:
        os.unlink(path)


def run(module, program, plan, shown_as):
    """Runs the plan at `plan`; messages name it `shown_as` when given."""
    params = module.params
    name = os.path.basename(program)

    def shown(text):
        return text.replace(plan, shown_as) if shown_as and text else text

    command = [program, "plan", "apply", plan, "--json"]
    if module.check_mode:
        command.append("--dry-run")
    if params["root"]:
        command += ["--root", params["root"]]
    if params["user"]:
        command += ["--user", params["user"]]
    environment = dict((str(key), str(value)) for key, value in params["environment"].items())

    rc, stdout, stderr = module.run_command(command, environ_update=environment)
    stdout, stderr = shown(stdout), shown(stderr)
    items, summary, error, unreadable = read_lines(stdout)
    result = dict(rc=rc, cmd=[shown(part) for part in command], stderr=stderr)

    if unreadable is not None:
        module.fail_json(
            msg="%s printed a line that isn't one of its JSON lines (schema version %d): %s"
            % (name, SCHEMA_VERSION, unreadable[:200]),
            changed=False,
            **result
        )
    if rc == 2 or error is not None:
        message = (error or {}).get("message") or last_lines(stderr) or "bad plan or arguments"
        module.fail_json(msg="%s refused the plan: %s" % (name, message), changed=False, **result)
    if summary is None:
        module.fail_json(
            msg="%s stopped (exit code %s) before it reported on the plan: %s"
            % (name, rc, last_lines(stderr) or "no message"),
            changed=any(item.get("status") == "changed" for item in items),
            results=items,
            **result
        )

    result.update(changed=bool(summary.get("changed")), results=items, summary=summary)
    counts = counts_sentence(summary, items)
    if rc != 0 or summary.get("failed"):
        failures = failure_sentence(items)
        what = "The dry run" if module.check_mode else "The plan"
        if failures:
            message = "%s failed at %s. In all: %s." % (what, failures, counts)
        else:
            message = "%s failed (exit code %s): %s. In all: %s." % (
                what,
                rc,
                last_lines(stderr) or "no message",
                counts,
            )
        module.fail_json(msg=message, **result)

    if module.check_mode:
        message = "Dry run, nothing changed: %s." % counts
    else:
        message = "The Mac matches the plan: %s." % counts
    module.exit_json(msg=message, **result)


if __name__ == "__main__":
    main()
