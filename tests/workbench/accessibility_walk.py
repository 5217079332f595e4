#!/usr/bin/python3
"""Walks the accessible tree of the running workbench over AT-SPI and fails on any control that
a screen reader could not name.

Usage: accessibility_walk.py VIVIVARO DATABASE

Starts the workbench on DATABASE (xcb platform; the caller provides the X server and the
accessibility bus), walks the main window, opens the patient data window and the evaluation
window through their tool buttons, as a person using a screen reader would, and walks again.
"""

import os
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
        found.append((name, role))
        if not name:
            missing.append(" / ".join(here))
    if role in DATA_CONTAINERS:
        return
    for i in range(count):
        walk(node.getChildAtIndex(i), here, found, missing, depth + 1)


def find(node, name, roles, depth=0):
    """The first showing node with this name and one of these roles."""
    if node is None or depth > 60:
        return None
    try:
        if (node.name or "") == name and node.getRole() in roles and \
                node.getState().contains(pyatspi.STATE_SHOWING):
            return node
        for i in range(node.childCount):
            hit = find(node.getChildAtIndex(i), name, roles, depth + 1)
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


def press(app, name):
    button = wait_for(app, name, {pyatspi.ROLE_PUSH_BUTTON})
    if button is None:
        raise RuntimeError(f"Schaltfläche '{name}' nicht gefunden")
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


def main():
    program, database = sys.argv[1], sys.argv[2]
    env = dict(os.environ)
    env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               OSTIV_UNATTENDED="1", QTWEBENGINE_DISABLE_SANDBOX="1")
    env.pop("AT_SPI_BUS_ADDRESS", None)
    proc = subprocess.Popen([program, database], env=env)
    problems = []
    try:
        app = find_app("Vivivaro")
        if app is None:
            log("Vivivaro erscheint nicht auf dem Accessibility-Bus")
            return 1
        if wait_for(app, "Patientendaten bearbeiten", {pyatspi.ROLE_PUSH_BUTTON}) is None:
            log("Das Hauptfenster erscheint nicht")
            return 1
        problems += check(app, "Hauptfenster",
                          ["Öffnen", "Datenbank importieren", "Patientendaten bearbeiten",
                           "Testauswertung", "Datei", "Patient", "Auswertungen"])

        press(app, "Patientendaten bearbeiten")
        if wait_for(app, "Nächster Datensatz", {pyatspi.ROLE_PUSH_BUTTON}) is None:
            log("Das Fenster Patientendaten erscheint nicht")
            return 1
        problems += check(app, "Patientendaten",
                          ["Erster Datensatz", "Nächster Datensatz", "Name", "Größe in cm",
                           "Orthopädischer Befund", "männlich", "Kein Sport", "Patienten"])

        press(app, "Testauswertung")
        # Band 2 appears once the evaluation window has loaded its tree.
        if wait_for(app, "CVS Export", {pyatspi.ROLE_PUSH_BUTTON}, 60) is None:
            log("Das Fenster Testauswertung erscheint nicht")
            return 1
        problems += check(app, "Testauswertung",
                          ["CVS Export", "HTML speichern", "Drucken",
                           "Patienten und Messungen", "Allgemein", "Kennwerte", "FFT"])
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


if __name__ == "__main__":
    sys.exit(main())
