#include "workbench/model/patient_table.h"

#include "store/date_time.h"
#include "store/ostiv_error.h"

namespace ostiv::workbench {

bool HasFinding(const std::string& befunde, const std::string& token)
{
    return !token.empty() && befunde.find(token) != std::string::npos;
}

std::string TickFinding(const std::string& befunde, const std::string& token, bool ticked)
{
    const size_t at = befunde.find(token);
    if (ticked)
        return at == std::string::npos ? token + " " + befunde : befunde;
    if (at == std::string::npos)
        return befunde;
    std::string text = befunde;
    text.erase(at, 4);
    return text;
}

TPatientTable::TPatientTable(TDatabase& db, IMessageBox& boxes) : m_db(db), m_boxes(boxes) {}

bool TPatientTable::Open()
{
    return Load({});
}

bool TPatientTable::Load(const std::string& keepId)
{
    std::vector<std::string> columns;
    std::vector<TRow> rows;
    try {
        TStatement q(m_db, "SELECT * FROM Patienten ORDER BY Name");
        for (int c = 0; c < q.ColumnCount(); ++c)
            columns.push_back(q.ColumnName(c));
        while (q.Step()) {
            TRow row;
            for (int c = 0; c < q.ColumnCount(); ++c)
                row.cells.push_back(q.Text(c));
            // One unreadable value must not hide every other patient: it is left as stored and
            // the grid shows the stored text.
            TPatient& p = row.patient;
            p = PatientFromRow(q);
            row.dateText = q.Text("Geburtsdatum");
            row.dateReadable = p.Unreadable.Readable("Geburtsdatum");
            rows.push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        m_boxes.Error(kErrorCaption, e.what());
        NotifyChanged();
        return false;
    }
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    m_editing = false;
    m_modified = false;
    int current = m_rows.empty() ? -1 : 0;
    for (int k = 0; k < RowCount() && !keepId.empty(); ++k)
        if (m_rows[static_cast<size_t>(k)].patient.ID == keepId)
            current = k;
    SetCurrent(current);
    NotifyChanged();
    return true;
}

std::string TPatientTable::CellText(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= static_cast<int>(m_columns.size()))
        return {};
    // The row being edited shows its edits in the grid as well.
    if (row == m_current && m_editing) {
        const std::string& name = m_columns[static_cast<size_t>(column)];
        if (name == "Groesse")
            return std::to_string(m_buffer.Groesse);
        if (name == "Gewicht")
            return std::to_string(m_buffer.Gewicht);
        if (name == "Einordnung")
            return m_buffer.Einordnung;
        if (name == "Befunde")
            return m_buffer.Befunde;
        if (name == "Bemerkungen")
            return m_buffer.Bemerkungen;
    }
    return m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

std::string TPatientTable::BirthDateText() const
{
    if (m_current < 0)
        return {};
    const TRow& row = m_rows[static_cast<size_t>(m_current)];
    return row.dateReadable ? FormatShortDate(row.patient.Geburtsdatum) : row.dateText;
}

bool TPatientTable::Enabled(Button button) const
{
    const bool any = !m_rows.empty();
    switch (button) {
    case Button::First:
    case Button::Prior:
        return any && m_current > 0;
    case Button::Next:
    case Button::Last:
        return any && m_current < RowCount() - 1;
    case Button::Edit:
        return any && !m_editing;
    case Button::Post:
    case Button::Cancel:
        return m_editing;
    case Button::Refresh:
        return true;
    }
    return false;
}

bool TPatientTable::Press(Button button)
{
    if (!Enabled(button))
        return false;
    switch (button) {
    case Button::First:
        return MoveTo(0);
    case Button::Prior:
        return MoveTo(m_current - 1);
    case Button::Next:
        return MoveTo(m_current + 1);
    case Button::Last:
        return MoveTo(RowCount() - 1);
    case Button::Edit:
        if (!m_rows[static_cast<size_t>(m_current)].dateReadable) {
            // A post rewrites every column; an unreadable birth date would be lost with it.
            m_boxes.Error(kErrorCaption, "Das Geburtsdatum \"" +
                                             m_rows[static_cast<size_t>(m_current)].dateText +
                                             "\" dieses Patienten kann nicht gelesen werden; "
                                             "der Datensatz kann hier nicht bearbeitet werden.");
            return false;
        }
        m_editing = true;
        m_modified = false;
        NotifyChanged();
        return true;
    case Button::Post:
        return Post();
    case Button::Cancel:
        Cancel();
        return true;
    case Button::Refresh: {
        if (!Settle())
            return false;
        const std::string id = m_current >= 0 ? m_buffer.ID : std::string();
        return Load(id);
    }
    }
    return false;
}

bool TPatientTable::MoveTo(int row)
{
    if (row < 0 || row >= RowCount())
        return false;
    if (row == m_current)
        return true;
    if (!Settle())
        return false;
    SetCurrent(row);
    NotifyChanged();
    return true;
}

bool TPatientTable::Post()
{
    if (!m_editing)
        return true;
    try {
        UpdatePatient(m_db, m_buffer);
    } catch (const std::exception& e) {
        // The row stays in editing with its changes, so nothing typed is lost.
        m_boxes.Error(kErrorCaption, e.what());
        NotifyChanged();
        return false;
    }
    TRow& row = m_rows[static_cast<size_t>(m_current)];
    row.patient = m_buffer;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const std::string& name = m_columns[c];
        if (name == "Groesse" && m_buffer.Unreadable.Readable(name))
            row.cells[c] = std::to_string(m_buffer.Groesse);
        else if (name == "Gewicht" && m_buffer.Unreadable.Readable(name))
            row.cells[c] = std::to_string(m_buffer.Gewicht);
        else if (name == "Einordnung")
            row.cells[c] = m_buffer.Einordnung;
        else if (name == "Befunde")
            row.cells[c] = m_buffer.Befunde;
        else if (name == "Bemerkungen")
            row.cells[c] = m_buffer.Bemerkungen;
        else if (name == "Geburtsdatum" && m_buffer.Unreadable.Readable(name))
            row.cells[c] = FormatIsoDate(m_buffer.Geburtsdatum);
    }
    m_editing = false;
    m_modified = false;
    NotifyChanged();
    return true;
}

void TPatientTable::Cancel()
{
    m_editing = false;
    m_modified = false;
    SetCurrent(m_current);
    NotifyChanged();
}

bool TPatientTable::Settle()
{
    if (!m_editing)
        return true;
    if (!m_modified) {
        Cancel();
        return true;
    }
    if (m_boxes.Question(kQuestionCaption, kUnsavedQuestion))
        return Post();
    Cancel();
    return true;
}

bool TPatientTable::CanClose()
{
    return Settle();
}

void TPatientTable::SetCurrent(int row)
{
    m_current = row;
    m_buffer = row >= 0 ? m_rows[static_cast<size_t>(row)].patient : TPatient{};
}

void TPatientTable::Edit(const std::function<void(TPatient&)>& change)
{
    if (!m_editing)
        return;
    const TPatient before = m_buffer;
    change(m_buffer);
    if (m_buffer.Groesse != before.Groesse || m_buffer.Gewicht != before.Gewicht ||
        m_buffer.Einordnung != before.Einordnung || m_buffer.Befunde != before.Befunde ||
        m_buffer.Bemerkungen != before.Bemerkungen) {
        m_modified = true;
        NotifyChanged();
    }
}

void TPatientTable::SetGroesse(int32_t cm)
{
    Edit([cm](TPatient& p) {
        // A value typed anew replaces one that could not be read.
        if (p.Groesse != cm)
            p.Unreadable.Forget("Groesse");
        p.Groesse = cm;
    });
}

void TPatientTable::SetGewicht(int32_t kg)
{
    Edit([kg](TPatient& p) {
        if (p.Gewicht != kg)
            p.Unreadable.Forget("Gewicht");
        p.Gewicht = kg;
    });
}

void TPatientTable::SetEinordnung(const std::string& code)
{
    Edit([&code](TPatient& p) { p.Einordnung = code; });
}

void TPatientTable::SetBemerkungen(const std::string& text)
{
    Edit([&text](TPatient& p) { p.Bemerkungen = text; });
}

void TPatientTable::SetBefunde(const std::string& text)
{
    Edit([&text](TPatient& p) { p.Befunde = text; });
}

void TPatientTable::SetFinding(const std::string& token, bool ticked)
{
    Edit([&](TPatient& p) { p.Befunde = TickFinding(p.Befunde, token, ticked); });
}

void TPatientTable::NotifyChanged() const
{
    if (m_changed)
        m_changed();
}

} // namespace ostiv::workbench
