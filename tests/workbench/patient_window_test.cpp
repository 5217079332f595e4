// The patient data window on the offscreen platform: the fields follow the row set, the
// navigator's edit makes exactly the changeable fields editable, the findings check boxes edit
// the tokens, and unsaved changes are asked about before a row change or closing.

#include "tests/workbench/workbench_test_support.h"
#include "workbench/windows/patient_window.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace ostiv::test {
namespace {

using workbench::TPatientTable;
using workbench::TPatientWindow;
using B = TPatientTable::Button;

class PatientWindowTest : public WorkbenchTest
{
protected:
    void SetUp() override
    {
        WorkbenchTest::SetUp();
        MakeDatabase(Database("ostiv"), {MakePatient("Zander", "Zora", 1980, "oto"),
                                         MakePatient("Muster", "Erika", 1961, "neu ort"),
                                         MakePatient("Adler", "Anton", 1970, "")});
        m_db = std::make_unique<TDatabase>(Database("ostiv").string());
        m_window = std::make_unique<TPatientWindow>(*m_db, m_boxes);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void TearDown() override
    {
        m_window.reset();
        m_db.reset();
        WorkbenchTest::TearDown();
    }
    void Click(B b) { QTest::mouseClick(m_window->NavigatorButton(b), Qt::LeftButton); }
    std::string Stored(const std::string& name, const std::string& column)
    {
        return QueryText(Database("ostiv"),
                         "SELECT " + column + " FROM Patienten WHERE Name = '" + name + "'");
    }
    bool FieldsReadOnly() const
    {
        TPatientWindow& w = *m_window;
        return w.GroesseField()->isReadOnly() && w.GewichtField()->isReadOnly() &&
               w.RemarksField()->isReadOnly() && !w.FindingsGroup()->isEnabled();
    }

    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TPatientWindow> m_window;
};

TEST_F(PatientWindowTest, FieldsShowTheCurrentRowAndFollowTheNavigator)
{
    TPatientWindow& w = *m_window;
    EXPECT_EQ(w.windowTitle(), "Patientendaten");
    EXPECT_EQ(w.size(), QSize(561, 609));
    EXPECT_EQ(w.IdLabel()->text(), "Adler_Anton_07.05.1970");
    EXPECT_EQ(w.NameField()->text(), "Adler");
    EXPECT_EQ(w.BirthDateField()->text(), "07.05.1970");
    EXPECT_TRUE(w.SexButton(1)->isChecked());
    EXPECT_TRUE(w.ClassButton(1)->isChecked());
    EXPECT_TRUE(FieldsReadOnly());
    EXPECT_TRUE(w.NameField()->isReadOnly());
    EXPECT_FALSE(w.NavigatorButton(B::First)->isEnabled());
    EXPECT_FALSE(w.NavigatorButton(B::Post)->isEnabled());
    EXPECT_TRUE(w.NavigatorButton(B::Next)->isEnabled());
    EXPECT_EQ(w.Grid()->model()->rowCount(), 3);
    EXPECT_EQ(w.Grid()->model()->columnCount(), 10);
    const fs::path shots = fs::path(OSTIV_RUN_DIR) / "../screenshots";
    fs::create_directories(shots);
    w.grab().save(QString::fromStdString((shots / "workbench_patient_window.png").string()));

    Click(B::Next);
    EXPECT_EQ(w.NameField()->text(), "Muster");
    EXPECT_EQ(w.Grid()->currentIndex().row(), 1);
    // "neu ort": the neurological and the orthopaedic finding.
    EXPECT_TRUE(w.FindingBox(0)->isChecked());
    EXPECT_TRUE(w.FindingBox(1)->isChecked());
    EXPECT_FALSE(w.FindingBox(2)->isChecked());
    EXPECT_FALSE(w.FindingBox(3)->isChecked());
    Click(B::Last);
    EXPECT_EQ(w.NameField()->text(), "Zander");
    EXPECT_TRUE(w.FindingBox(3)->isChecked());
    EXPECT_FALSE(w.FindingBox(0)->isChecked());
    // Choosing a row in the grid shows it in the fields.
    w.Grid()->setCurrentIndex(w.Grid()->model()->index(0, 2));
    EXPECT_EQ(w.NameField()->text(), "Adler");
}

TEST_F(PatientWindowTest, EditMakesTheChangeableFieldsEditableAndPostWritesThem)
{
    TPatientWindow& w = *m_window;
    Click(B::Next); // Muster, "neu ort"
    Click(B::Edit);
    EXPECT_FALSE(w.GroesseField()->isReadOnly());
    EXPECT_FALSE(w.RemarksField()->isReadOnly());
    EXPECT_TRUE(w.FindingsGroup()->isEnabled());
    EXPECT_TRUE(w.NameField()->isReadOnly());
    EXPECT_TRUE(w.VornameField()->isReadOnly());
    EXPECT_TRUE(w.BirthDateField()->isReadOnly());
    EXPECT_TRUE(w.NavigatorButton(B::Post)->isEnabled());
    EXPECT_FALSE(w.NavigatorButton(B::Edit)->isEnabled());

    QTest::mouseClick(w.FindingBox(2), Qt::LeftButton); // Chirurgischer Befund
    EXPECT_EQ(w.BefundeField()->text(), "chi neu ort");
    QTest::mouseClick(w.FindingBox(0), Qt::LeftButton); // Orthopädischer Befund off
    EXPECT_EQ(w.BefundeField()->text(), "chi neu ");
    w.GewichtField()->selectAll();
    QTest::keyClicks(w.GewichtField(), "66");
    QTest::mouseClick(w.ClassButton(3), Qt::LeftButton);
    w.RemarksField()->setFocus();
    QTest::keyClicks(w.RemarksField(), "Schwindel");
    Click(B::Post);
    EXPECT_TRUE(FieldsReadOnly());
    EXPECT_EQ(Stored("Muster", "Gewicht || '|' || Einordnung || '|' || Befunde || '|' || "
                               "Bemerkungen"),
              "66|h|chi neu |Schwindel");
    EXPECT_TRUE(m_boxes.shown.empty());

    Click(B::Edit);
    QTest::keyClicks(w.GroesseField(), "9");
    Click(B::Cancel);
    EXPECT_TRUE(FieldsReadOnly());
    EXPECT_EQ(w.GroesseField()->text(), "168");
    EXPECT_EQ(Stored("Muster", "Groesse"), "168");
}

TEST_F(PatientWindowTest, ReadOnlyClassButtonsIgnoreClicks)
{
    TPatientWindow& w = *m_window;
    QTest::mouseClick(w.ClassButton(3), Qt::LeftButton);
    QTest::mouseClick(w.SexButton(0), Qt::LeftButton);
    EXPECT_TRUE(w.ClassButton(1)->isChecked());
    EXPECT_TRUE(w.SexButton(1)->isChecked());
    EXPECT_EQ(Stored("Adler", "Einordnung"), "b");
}

// A screen reader changes a box through its accessible toggle action, which toggles it without a
// click: what is stored must follow what the control shows all the same.
TEST_F(PatientWindowTest, TogglesOverTheAccessibilityInterfaceAreStored)
{
    TPatientWindow& w = *m_window;
    const auto toggle = [](QAbstractButton* b) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->actionInterface(), nullptr);
        const QStringList actions = a->actionInterface()->actionNames();
        const QString action = actions.contains(QAccessibleActionInterface::toggleAction())
                                   ? QAccessibleActionInterface::toggleAction()
                                   : QAccessibleActionInterface::pressAction();
        a->actionInterface()->doAction(action);
        QApplication::processEvents();
    };
    // Read-only: the class and sex buttons snap back.
    toggle(w.ClassButton(3));
    toggle(w.SexButton(0));
    EXPECT_TRUE(w.ClassButton(1)->isChecked());
    EXPECT_TRUE(w.SexButton(1)->isChecked());
    Click(B::Next); // Muster, "neu ort"
    Click(B::Edit);
    toggle(w.FindingBox(2)); // Chirurgischer Befund on
    EXPECT_TRUE(w.FindingBox(2)->isChecked());
    EXPECT_EQ(w.BefundeField()->text(), "chi neu ort");
    toggle(w.FindingBox(0)); // Orthopädischer Befund off
    EXPECT_FALSE(w.FindingBox(0)->isChecked());
    toggle(w.ClassButton(3));
    EXPECT_TRUE(w.ClassButton(3)->isChecked());
    Click(B::Post);
    EXPECT_EQ(Stored("Muster", "Einordnung || '|' || Befunde"), "h|chi neu ");
}

TEST_F(PatientWindowTest, ChoosingAnotherRowWithUnsavedChangesAsks)
{
    TPatientWindow& w = *m_window;
    m_boxes.answer = false;
    Click(B::Edit);
    QTest::keyClicks(w.GewichtField(), "0");
    EXPECT_EQ(w.GewichtField()->text(), "610");
    w.Grid()->setCurrentIndex(w.Grid()->model()->index(2, 0));
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(m_boxes.shown[0].caption, "Frage");
    EXPECT_EQ(w.NameField()->text(), "Zander");
    EXPECT_EQ(Stored("Adler", "Gewicht"), "61");
    EXPECT_TRUE(FieldsReadOnly());
}

TEST_F(PatientWindowTest, ClosingWithUnsavedChangesAsksAndSaves)
{
    TPatientWindow& w = *m_window;
    m_boxes.answer = true;
    Click(B::Edit);
    w.RemarksField()->setFocus();
    QTest::keyClicks(w.RemarksField(), "neu");
    EXPECT_TRUE(w.close());
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(Stored("Adler", "Bemerkungen"), "neu");
}

TEST_F(PatientWindowTest, EveryControlHasAnAccessibleName)
{
    const QList<QWidget*> widgets = m_window->findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(m_window.get()))
            continue;
        if (!qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QLineEdit*>(widget) &&
            !qobject_cast<QPlainTextEdit*>(widget) && !qobject_cast<QTableView*>(widget))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 8 + 2 + 4 + 4 + 5 + 1 + 1);
}

} // namespace
} // namespace ostiv::test

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
