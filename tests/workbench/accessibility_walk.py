#!/usr/bin/python3
"""Walks the accessible tree of a running program over AT-SPI and fails on any control that
a screen reader could not name.

Usage: accessibility_walk.py workbench VIVIVARO DATABASE
       accessibility_walk.py launcher OSTIVSTARTER
       accessibility_walk.py station OSTIV PATIENT DATABASE

The caller provides the X server, the accessibility bus, the working directory with its "Daten"
tree and, for the launcher and the station, the simulated platform (OSTIV_SERIAL_PORTS).

workbench: starts the workbench on DATABASE, walks the main window, opens the patient data window
and the evaluation window through their tool buttons, as a person using a screen reader would,
and walks again; no hidden part of a window (a web pane in a tab not shown) may report the
keyboard focus, and a web pane's page appears once its tab is shown.
launcher: waits until the launcher has found the platform, walks its window (a window, not a
filler; the database list's separator not offered as an entry), then opens "Neuer Patient" and
"Neue Datenbank" through their buttons and walks each dialog.
station: starts the station with PATIENT, "Rombergtest" and DATABASE and walks its main window.
"""

import os
import socket
import subprocess
import sys
import time

import pyatspi

# Roles a person operates: each needs a name of its own.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_SLIDER, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_MENU, pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM,
}
# Their children are data (rows, cells) or a web page's own content, not the program's controls.
DATA_CONTAINERS = {
    pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST,
    pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME,
}


def log(text):
    print(text, flush=True)


def find_app(name, limit_s=30.0):
    deadline = time.time() + limit_s
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


# Set for the launcher and the station: a combo box needs a linked label.
STRICT_COMBO_LABELS = False


def label_names(node):
    """The names of the labels linked to node (a QLabel's buddy)."""
    names = []
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() != pyatspi.RELATION_LABELLED_BY:
                continue
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                text = (target.name or "").strip() if target is not None else ""
                if text:
                    names.append(text)
    except Exception:
        return names
    return names


def walk(node, path, found, missing, depth=0):
    """Collects (name, role) of every interactive node; those without a name go to missing.

    Hidden and covered controls count as well: a tab page not shown now is shown later, and Qt
    reports a window that its own children cover entirely as not showing."""
    if node is None or depth > 60:
        return
    try:
        role = node.getRole()
        name = (node.name or "").strip()
        count = node.childCount
    except Exception as e:  # the window went away while we looked
        if os.environ.get("OSTIV_A11Y_VERBOSE") == "1":
            log(f"    (nicht lesbar: {' / '.join(path)}: {e})")
        return
    here = path + [f"{node.getRoleName()} '{name}'"]
    if role in INTERACTIVE:
        labels = label_names(node)
        found.append((name, role))
        found.extend((label, role) for label in labels)
        if not name and not labels:
            missing.append(" / ".join(here))
        elif role == pyatspi.ROLE_COMBO_BOX and STRICT_COMBO_LABELS and not labels:
            # Qt names a combo box after its current entry; what the list is for comes only
            # from the label linked to it ("Rombergtest, combo box" says nothing).
            missing.append(" / ".join(here) + " (ohne verknüpfte Beschriftung)")
    if role in DATA_CONTAINERS:
        return
    for i in range(count):
        walk(node.getChildAtIndex(i), here, found, missing, depth + 1)


def find(node, name, roles, depth=0, showing=True):
    """The first (showing) node with this name and one of these roles."""
    if node is None or depth > 60:
        return None
    try:
        if (node.name or "") == name and node.getRole() in roles and \
                (not showing or node.getState().contains(pyatspi.STATE_SHOWING)):
            return node
        for i in range(node.childCount):
            hit = find(node.getChildAtIndex(i), name, roles, depth + 1, showing)
            if hit is not None:
                return hit
    except Exception:
        return None
    return None


def wait_for(app, name, roles, limit_s=30.0):
    deadline = time.time() + limit_s
    while time.time() < deadline:
        hit = find(app, name, roles)
        if hit is not None:
            return hit
        time.sleep(0.2)
    return None


def press(app, name, limit_s=30.0):
    button = wait_for(app, name, {pyatspi.ROLE_PUSH_BUTTON}, limit_s)
    if button is None:
        raise RuntimeError(f"Schaltfläche '{name}' nicht gefunden")
    deadline = time.time() + limit_s
    while not button.getState().contains(pyatspi.STATE_ENABLED) and time.time() < deadline:
        time.sleep(0.2)
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def check(app, stage, required):
    found, missing = [], []
    walk(app, [], found, missing)
    names = {n for n, _ in found}
    log(f"{stage}: {len(found)} Bedienelemente")
    if os.environ.get("OSTIV_A11Y_VERBOSE") == "1":
        for n, role in found:
            log(f"    {role.value_nick} '{n}'")
    problems = [f"{stage}: ohne Namen: {m}" for m in missing]
    problems += [f"{stage}: '{r}' fehlt im Baum" for r in required if r not in names]
    return problems


def program_env():
    env = dict(os.environ)
    env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               OSTIV_UNATTENDED="1", QTWEBENGINE_DISABLE_SANDBOX="1")
    env.pop("AT_SPI_BUS_ADDRESS", None)
    return env


def run(argv, env, names, stages):
    """Starts the program, finds it on the bus under one of its names and runs the stages."""
    proc = subprocess.Popen(argv, env=env)
    problems = []
    try:
        app = None
        deadline = time.time() + 30
        while app is None and time.time() < deadline:
            for name in names:
                app = find_app(name, 0.5)
                if app is not None:
                    break
        if app is None:
            log(f"{names[0]} erscheint nicht auf dem Accessibility-Bus")
            return 1
        problems += stages(app)
    except RuntimeError as e:
        problems.append(str(e))
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    for p in problems:
        log(p)
    return 1 if problems else 0


def window_role(app, title, roles, stage, prefix=False):
    """A top-level window of the program with this title (or, with prefix, a title that starts
    with it and goes on after a dash) must have one of these roles."""
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        name = child.name or "" if child is not None else ""
        if child is not None and (name == title or (prefix and name.startswith(title + " \u2013 "))):
            if child.getRole() in roles:
                return []
            return [f"{stage}: Fenster '{title}' erscheint als {child.getRoleName()}"]
    return [f"{stage}: kein Fenster '{title}'"]


def collect(node, out, depth=0):
    """Every node below node, with its name, role and state."""
    if node is None or depth > 60:
        return
    try:
        out.append(node)
        for i in range(node.childCount):
            collect(node.getChildAtIndex(i), out, depth + 1)
    except Exception:
        return


def separator_problems(app, stage):
    """The database list's separator: offered neither as an entry to pick nor read as dashes."""
    # The list of entries belongs to the combo box and is not shown until it opens.
    combo = find(app, "Datenbank", {pyatspi.ROLE_LIST}, showing=False)
    if combo is None:
        return [f"{stage}: Liste 'Datenbank' nicht gefunden"]
    nodes = []
    collect(combo, nodes)
    problems = []
    separators = 0
    for node in nodes:
        name = (node.name or "").strip()
        if node.getRole() not in {pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL,
                                  pyatspi.ROLE_MENU_ITEM}:
            continue
        if name and set(name) == {"-"}:
            problems.append(f"{stage}: Trennlinie wird als Eintrag '{name}' vorgelesen")
        if name == "Trennlinie":
            separators += 1
            state = node.getState()
            # Qt reports an item's selectability, not its enabled flag.
            if state.contains(pyatspi.STATE_SELECTABLE):
                problems.append(f"{stage}: Trennlinie ist wählbar")
        if name == "Standarddatenbank" and \
                not node.getState().contains(pyatspi.STATE_SELECTABLE):
            problems.append(f"{stage}: 'Standarddatenbank' ist nicht wählbar")
    if separators != 1 and not problems:
        problems.append(f"{stage}: {separators} Trennlinien in der Liste 'Datenbank' statt einer")
    return problems


def value_of(app, caption):
    """The name of the label that a caption label names (a value label), or None."""
    nodes = []
    collect(app, nodes)
    for node in nodes:
        try:
            if node.getRole() == pyatspi.ROLE_LABEL and caption in label_names(node):
                return (node.name or "").strip()
        except Exception:
            continue
    return None


def value_problems(app, stage, expected):
    """Each value label is read as its value, named by its caption (a screen reader says
    "Name: Muster", not "Name:" twice)."""
    problems = []
    for caption, value in expected.items():
        got = value_of(app, caption)
        if got != value:
            problems.append(f"{stage}: Wert zu '{caption}' wird als {got!r} gelesen statt {value!r}")
    return problems


def keyboard_problems(app, stage, names):
    """Every named control can take the keyboard focus (Tab or its Alt letter reaches it)."""
    problems = []
    for name in names:
        node = find(app, name, INTERACTIVE)
        if node is None:
            problems.append(f"{stage}: '{name}' nicht gefunden")
        elif not node.getState().contains(pyatspi.STATE_FOCUSABLE):
            problems.append(f"{stage}: '{name}' ist mit der Tastatur nicht erreichbar")
    return problems


def hidden_focus_problems(app, stage):
    """No node of a hidden part of the window (a tab page not shown, a web pane in it) reports
    the keyboard focus: a screen reader would read it as where the user is."""
    problems = []

    def visit(node, path, hidden, depth=0):
        if node is None or depth > 60:
            return
        try:
            state = node.getState()
            here = path + [f"{node.getRoleName()} '{(node.name or '').strip()}'"]
            # A window is left out: Qt reports one that its own children cover as not visible.
            if node.getRole() not in WINDOW_ROLES | DIALOG_ROLES | {pyatspi.ROLE_APPLICATION}:
                hidden = hidden or not state.contains(pyatspi.STATE_VISIBLE)
            if hidden and state.contains(pyatspi.STATE_FOCUSED):
                problems.append(f"{stage}: verborgen, meldet aber den Fokus: {' / '.join(here)}")
            for i in range(node.childCount):
                visit(node.getChildAtIndex(i), here, hidden, depth + 1)
        except Exception:
            return

    visit(app, [], False)
    return problems


def shown_pane_problems(app, stage, tab_name):
    """The pane of a tab, once shown, offers its page to a screen reader."""
    tab = find(app, tab_name, {pyatspi.ROLE_PAGE_TAB})
    if tab is None:
        return [f"{stage}: Reiter '{tab_name}' nicht gefunden"]
    toggle(tab)
    deadline = time.time() + 30
    while time.time() < deadline:
        pane = find(app, tab_name, {pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL})
        nodes = []
        collect(pane, nodes)
        if any(n.getRole() == pyatspi.ROLE_DOCUMENT_WEB for n in nodes):
            return []
        time.sleep(0.2)
    return [f"{stage}: die Seite im Reiter '{tab_name}' erscheint nicht im Baum"]


def toggle(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Toggle", "toggle", "Press", "press", "click"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    action.doAction(0)


def stored(database, sql):
    return subprocess.run(["sqlite3", database, sql], capture_output=True, text=True,
                          check=False).stdout.strip()


def workbench(program, database):
    def stages(app):
        problems = []
        if wait_for(app, "Patientendaten bearbeiten", {pyatspi.ROLE_PUSH_BUTTON}) is None:
            return ["Das Hauptfenster erscheint nicht"]
        problems += check(app, "Hauptfenster",
                          ["Öffnen", "Datenbank importieren", "Patientendaten bearbeiten",
                           "Testauswertung", "Datei", "Patient", "Auswertungen", "Hilfe"])
        status = find(app, f"Aktive Datenbank: {database}", {pyatspi.ROLE_LABEL})
        if status is None:
            problems.append("Hauptfenster: die Statuszeile wird nicht als ihr Text gelesen")

        press(app, "Patientendaten bearbeiten")
        if wait_for(app, "Nächster Datensatz", {pyatspi.ROLE_PUSH_BUTTON}) is None:
            return problems + ["Das Fenster Patientendaten erscheint nicht"]
        problems += check(app, "Patientendaten",
                          ["Erster Datensatz", "Nächster Datensatz", "Name", "Größe in cm",
                           "Orthopädischer Befund", "männlich", "Kein Sport", "Patienten"])
        # A screen reader ticks a box through its toggle action: what is stored follows it.
        press(app, "Datensatz bearbeiten")
        box = wait_for(app, "Chirurgischer Befund", {pyatspi.ROLE_CHECK_BOX})
        if box is None:
            problems.append("Patientendaten: 'Chirurgischer Befund' nicht gefunden")
        else:
            deadline = time.time() + 10
            while not box.getState().contains(pyatspi.STATE_ENABLED) and time.time() < deadline:
                time.sleep(0.2)
            toggle(box)
            press(app, "Änderungen speichern")
            deadline = time.time() + 10
            befunde = ""
            while time.time() < deadline:
                befunde = stored(database, "SELECT Befunde FROM Patienten")
                if "chi" in befunde:
                    break
                time.sleep(0.2)
            if "chi" not in befunde:
                problems.append(f"Patientendaten: über AT-SPI angekreuzter Befund nicht "
                                f"gespeichert (Befunde: {befunde!r})")

        press(app, "Testauswertung")
        # Band 2 appears once the evaluation window has loaded its tree.
        if wait_for(app, "CVS Export", {pyatspi.ROLE_PUSH_BUTTON}, 60) is None:
            return problems + ["Das Fenster Testauswertung erscheint nicht"]
        problems += check(app, "Testauswertung",
                          ["CVS Export", "HTML speichern", "Drucken",
                           "Patienten und Messungen", "Allgemein", "Kennwerte", "FFT"])
        # The first patient is selected: its values as the database holds them, "--" for the
        # run and the measurement.
        problems += value_problems(app, "Testauswertung", {
            "Name:": stored(database, "SELECT Name FROM Patienten"),
            "Vorname:": stored(database, "SELECT Vorname FROM Patienten"),
            "Lfd. Nummer:": "--", "Bezeichnung:": "--", "Abtastfrequenz:": "--",
            "Durchschnittsradius:": "--"})
        problems += keyboard_problems(app, "Testauswertung", ["Patienten und Messungen"])
        problems += hidden_focus_problems(app, "Testauswertung")
        problems += shown_pane_problems(app, "Testauswertung", "Spezifische Kennwerte")
        problems += hidden_focus_problems(app, "Testauswertung, Spezifische Kennwerte")
        return problems

    return run([program, database], program_env(), ["Vivivaro"], stages)


WINDOW_ROLES = {pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW}
DIALOG_ROLES = {pyatspi.ROLE_DIALOG}


def launcher(program):
    global STRICT_COMBO_LABELS
    STRICT_COMBO_LABELS = True

    def stages(app):
        problems = []
        # The buttons are enabled once the platform search has ended.
        press_ready = wait_for(app, "Neuer Patient", {pyatspi.ROLE_PUSH_BUTTON}, 60)
        if press_ready is None:
            return ["Das Fenster des Launchers erscheint nicht"]
        deadline = time.time() + 60
        while not press_ready.getState().contains(pyatspi.STATE_ENABLED):
            if time.time() > deadline:
                return ["Der Launcher wird nicht bereit (Plattform nicht gefunden?)"]
            time.sleep(0.2)
        problems += window_role(app, "Ostiv", WINDOW_ROLES, "Launcher")
        problems += check(app, "Launcher",
                          ["Datenbank", "Patient auswählen", "Testablauf / Training",
                           "Neue Datenbank", "Neuer Patient", "Start", "Beenden",
                           "Messplattform beim Start neu kalibrieren"])
        problems += separator_problems(app, "Launcher")

        press(app, "Neuer Patient")
        if wait_for(app, "Bemerkungen zu medizinschen Befunden u.ä.",
                    {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY}) is None:
            return problems + ["'Neuer Patient': das Bemerkungsfeld hat keinen Namen"]
        problems += window_role(app, "Neuen Patient anlegen", DIALOG_ROLES, "Neuer Patient")
        problems += check(app, "Neuer Patient",
                          ["Name", "Vorname", "Geburtsdatum", "Geschlecht", "Größe in cm",
                           "Gewicht", "Bemerkungen zu medizinschen Befunden u.ä.", "Speichern",
                           "Abbrechen"])
        press(app, "Abbrechen")
        deadline = time.time() + 20
        while find(app, "Bemerkungen zu medizinschen Befunden u.ä.",
                   {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY}) is not None:
            if time.time() > deadline:
                return problems + ["'Neuer Patient' schließt nicht mit 'Abbrechen'"]
            time.sleep(0.2)

        press(app, "Neue Datenbank")
        if wait_for(app, "Name der Datenbank", {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY}) is None:
            return problems + ["'Neue Datenbank': das Namensfeld hat keinen Namen"]
        problems += check(app, "Neue Datenbank",
                          ["Name der Datenbank", "Leere Datenbank erstellen",
                           "Daten aus einer existieren Datenbank importieren",
                           "Datenbank für den Import", "Speichern", "Abbrechen"])
        return problems

    return run([program], program_env(), ["OstivStarter"], stages)


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def station(program, patient, database):
    global STRICT_COMBO_LABELS
    STRICT_COMBO_LABELS = True

    def stages(app):
        problems = []
        if wait_for(app, "Messung starten", {pyatspi.ROLE_PUSH_BUTTON}, 60) is None:
            return ["Die Station zeigt keine Schaltfläche 'Messung starten'"]
        problems += window_role(app, "Ostiv", WINDOW_ROLES, "Station", prefix=True)  # names the patient
        problems += check(app, "Station",
                          ["Messung starten", "Körperschwerpunkt zentrieren",
                           "Vergrößerung erhöhen", "Vergrößerung verringern",
                           "Messdauer erhöhen", "Messdauer verringern", "Optisches Feedback",
                           "Anzeige maximieren", "Minimieren", "Schließen"])
        problems += keyboard_problems(app, "Station",
                                      ["Messung starten", "Körperschwerpunkt zentrieren",
                                       "Optisches Feedback", "Vergrößerung erhöhen"])
        return problems

    env = program_env()
    env.update(OSTIV_CONSOLE_PORT=str(free_port(socket.SOCK_STREAM)),
               OSTIV_UDP_PORT=str(free_port(socket.SOCK_DGRAM)), OSTIV_UDP_HOST="127.0.0.1")
    return run([program, patient, "Rombergtest", database, ""], env,
               ["Ostiv Software", "Ostiv"], stages)


def main():
    part, args = sys.argv[1], sys.argv[2:]
    if part == "workbench":
        return workbench(*args)
    if part == "launcher":
        return launcher(*args)
    if part == "station":
        return station(*args)
    log(f"unbekannter Teil: {part}")
    return 2


if __name__ == "__main__":
    sys.exit(main())
