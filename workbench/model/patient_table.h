#pragma once

#include "store/database.h"
#include "store/message_box.h"
#include "store/store.h"

#include <functional>
#include <string>
#include <vector>

namespace ostiv::workbench {

// The four findings in the order of the window's check boxes, with their tokens in Befunde.
struct TFinding
{
    const char* token;
    const char* caption;
};
inline constexpr TFinding kFindings[4] = {{"ort", "Orthopädischer Befund"},
                                          {"neu", "Neurologischer Befund"},
                                          {"chi", "Chirurgischer Befund"},
                                          {"oto", "Otologischer Befund"}};

// A finding is present when its three letters occur anywhere in the text.
bool HasFinding(const std::string& befunde, const std::string& token);
// Ticking puts a missing token in front ("chi" on "neu ort" gives "chi neu ort"); unticking
// removes the token and the character after it at its first occurrence ("neu" on "chi neu ort"
// gives "chi ort").
std::string TickFinding(const std::string& befunde, const std::string& token, bool ticked);

inline constexpr const char* kUnsavedQuestion =
    "Die Änderungen an den Patientendaten wurden noch nicht gespeichert. Sollen sie jetzt "
    "gespeichert werden?";

// The row set of a patient data window: "SELECT * FROM Patienten ORDER BY Name" on the
// workbench's connection with a current row that the window's fields show, browsed and edited
// through the record navigator's commands. Only height, weight, activity class, findings and
// remarks change; a post writes the row through the store's bound update.
//
// Unposted changes are never dropped silently: moving to another row, refreshing or closing
// while the row holds changes asks whether to save them. The connection must outlive the table.
// UI thread only.
class TPatientTable
{
public:
    enum class Button
    {
        First,
        Prior,
        Next,
        Last,
        Edit,
        Post,
        Cancel,
        Refresh
    };

    TPatientTable(TDatabase& db, IMessageBox& boxes);

    // Runs the query; the first row becomes current. Errors are shown ("Fehler") and leave
    // the table empty; returns whether the query ran.
    bool Open();

    // The grid: every column of every row, as text.
    const std::vector<std::string>& Columns() const { return m_columns; }
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    std::string CellText(int row, int column) const;

    // -1 when the table is empty.
    int CurrentRow() const { return m_current; }
    // The current row with the edits made so far; a default record when the table is empty.
    const TPatient& Current() const { return m_buffer; }
    bool Editing() const { return m_editing; }
    bool Modified() const { return m_modified; }
    // The birth date as the window shows it ("dd.MM.yyyy", or the stored text when it is no
    // date).
    std::string BirthDateText() const;

    // The navigator: whether a button can act now, and its action. Every command returns false
    // when it did not happen (refused, failed, or the person chose to stay).
    bool Enabled(Button button) const;
    bool Press(Button button);

    // Choosing a row in the grid.
    bool MoveTo(int row);

    // Edits of the current row; ignored unless editing.
    void SetGroesse(int32_t cm);
    void SetGewicht(int32_t kg);
    void SetEinordnung(const std::string& code);
    void SetBemerkungen(const std::string& text);
    void SetBefunde(const std::string& text);
    void SetFinding(const std::string& token, bool ticked);

    // Closing the window: false when the person's answer keeps it open (a failed save).
    bool CanClose();

    void SetChangedHandler(std::function<void()> handler) { m_changed = std::move(handler); }

private:
    struct TRow
    {
        std::vector<std::string> cells;
        TPatient patient;
        bool dateReadable = true;
        std::string dateText;
    };

    bool Load(const std::string& keepId);
    bool Post();
    void Cancel();
    // Settles unposted changes before the row changes: asks, then posts or drops them.
    bool Settle();
    void SetCurrent(int row);
    void Edit(const std::function<void(TPatient&)>& change);
    void NotifyChanged() const;

    TDatabase& m_db;
    IMessageBox& m_boxes;
    std::vector<std::string> m_columns;
    std::vector<TRow> m_rows;
    int m_current = -1;
    TPatient m_buffer;
    bool m_editing = false;
    bool m_modified = false;
    std::function<void()> m_changed;
};

} // namespace ostiv::workbench
