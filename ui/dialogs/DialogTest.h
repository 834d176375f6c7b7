#pragma once
#include <QDialog>
#include <functional>

class CDeviceECU;
class QLabel;
class QPushButton;

// The output test dialog: one button per actuator, each sending one test command to the ECU
// client. Enter on the starter, fuel valve, ignition valve or glow-plug button clicks it and
// then moves the focus on in that cycle, so repeated Enter presses walk through the four.
//
// How the main window uses it (user-interface thread only):
//   - Construct once, on the first click of button 1028, with the ECU client (not owned; it must
//     outlive the dialog) and the main window as parent; each click calls Open() (modeless).
//   - Language switch: Recaption().
//   - Esc and the close box only hide it.
// Under the buttons, a line says what the last press sent and whether the controller took it.
// While the engine starts or runs, a press asks first: every output here disturbs it.
class CDialogTest : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kButtonCount = 9;
    static constexpr int kTextCount = 9;

    // One actuator button: its control id, caption text and the command it sends.
    struct SButton {
        int controlId;
        int textId;
        int channel;
        bool extended; // SendOutputCommandEx with first value `first`, else SendOutputCommand 0
        int first;
    };
    static const SButton kButtons[kButtonCount];

    explicit CDialogTest(CDeviceECU* ecu, QWidget* parent = nullptr);
    ~CDialogTest() override;

    // Shows the dialog (again) and brings it to the front.
    void Open();
    // Caption and button texts in the current language.
    void Recaption();
    // The question asked before a test while the engine runs (true = test); replaceable for tests.
    using Question = std::function<bool(QWidget* parent, const QString& text)>;
    void SetQuestion(Question question) { m_question = std::move(question); }
    // What the last press did, as the line under the buttons says it.
    QString ResultText() const;
    // The button that follows controlId in the Enter cycle (0 when it is not in the cycle).
    static int NextInEnterCycle(int controlId);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildLayout();
    void OnButton(const SButton& button);

    CDeviceECU* m_ecu;
    QLabel* m_result = nullptr;
    Question m_question;
};
