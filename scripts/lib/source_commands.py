"""The compile command of each source of a build, from its compile_commands.json.

A unity build compiles its sources inside batch files (Unity/unity_N_cxx.cxx);
a source found in a batch takes the batch's command, with the batch swapped
for the source. Sources compiled on their own keep their own command.
"""
import json
import shlex


def source_commands(database):
    """{source path: (directory, argv without -o/-c and the file)}, and the
    set of sources that the build compiles only inside a batch."""
    entries = json.load(open(database))
    commands, batched = {}, set()
    for entry in entries:
        argv = arguments_without_output(shlex.split(entry["command"]))
        if "/Unity/" not in entry["file"]:
            commands[entry["file"]] = (entry["directory"], argv)
            continue
        for line in open(entry["file"]):
            if line.startswith("#include \""):
                source = line.split("\"")[1]
                batched.add(source)
                commands.setdefault(source, (entry["directory"], argv))
    return commands, batched


def arguments_without_output(argv):
    """The compiler and its options, less the output and the file compiled."""
    keep, skip = [], False
    for arg in argv:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-c"):
            skip = True
            continue
        keep.append(arg)
    return keep
