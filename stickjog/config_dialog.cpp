/*
 * Shows the settings of two joystick axes side by side in a dialog and, on OK, reads the controls
 * back into the axis records. The widgets are built in code, and each one that is needed later
 * carries a number as its object name, by which the other methods fetch it. The Y column repeats
 * the X column's numbers at a fixed offset, so one pair of methods fills and reads both. Button
 * and check box clicks all end in one command handler, which also closes the dialog.
 */
#include "config_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "dialog_template.h"
#include "help_viewer.h"
#include "number_text.h"

namespace stickjog {
namespace {

// Control IDs of the X column; the Y column's are 10 higher.
enum : int {
    // The X numbers from 200 to 208 must stay consecutive and in this order: build numbers the
    // rows by counting up from the column's first ID, and showRecord and takeBack reach the fields
    // by adding 0 to 8 to it. The Y dead band, for example, is 206 + 10 = 216.
    AxisList = 200,
    DisplayList = 201,
    FastSpeedEdit = 202,
    SlowSpeedEdit = 203,
    MaxTravelEdit = 204,
    MinTravelEdit = 205,
    DeadBandEdit = 206,
    ZeroEdit = 207,
    FlipCheck = 208,
    YOffset = 10,
    OkButton = 1,
    CancelButton = 2,
    HelpButton = 220,
};

// The dialog, not the box, decides the next state: a clear box becomes
// checked, any other state clear.
class DialogCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Qt calls this on a click before it emits clicked. Were it to toggle the box as usual, the
    // handler in command would toggle it straight back and the click would seem to do nothing.
    void nextCheckState() override {}
};

// The cast is unchecked, so T has to be the class that build created under this ID.
template <typename T>
T* item(QWidget* dialog, int id)
{
    return static_cast<T*>(DialogItem(dialog, id));
}

// Edit texts are read through a 40-character buffer.
std::string editText(QWidget* dialog, int id)
{
    return item<QLineEdit>(dialog, id)->text().left(int(MaxValueText)).toStdString();
}

void setEditText(QWidget* dialog, int id, const std::string& text)
{
    item<QLineEdit>(dialog, id)->setText(QString::fromStdString(text));
}

}  // namespace

ConfigDialog::ConfigDialog(QWidget* owner, const ZqApi& api, std::int16_t handle, AxisSettings& x, AxisSettings& y)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), x_(x), y_(y)
{
    // The controls have to exist before showRecord looks them up by number.
    build();

    // Zeroed so that without ZQGetConfiguration the axis count is 0: both axis lists then stay
    // empty with nothing selected.
    ConfigurationRecord config{};
    if (api.ZQGetConfiguration)
        api.ZQGetConfiguration(handle, &config);
    showRecord(x_, AxisList, config.AxisCount);
    showRecord(y_, AxisList + YOffset, config.AxisCount);
    DialogItem(this, AxisList)->setFocus();
}

void ConfigDialog::build()
{
    setObjectName(QStringLiteral("ConfigDialog"));
    setWindowTitle(QStringLiteral("Joystick Configure"));
    // Set before the base units are taken, because they are measured from this font and scale
    // every rectangle below.
    setFont(DialogFont());
    const DialogBaseUnits base = BaseUnitsOf(font());
    auto place = [&](QWidget* w, int x, int y, int width, int height, int id) {
        w->setGeometry(DialogUnitsToPixels(QRect(x, y, width, height), base));
        // ID 0 marks widgets nobody looks up later, the group boxes and labels, which stay
        // unnamed.
        if (id)
            w->setObjectName(QString::number(id));
    };
    setFixedSize(DialogUnitsToPixels(QRect(0, 0, 225, 200), base).size());

    place(new QGroupBox(QStringLiteral("X Axis"), this), 5, 5, 105, 164, 0);
    place(new QGroupBox(QStringLiteral("Y Axis"), this), 115, 5, 105, 164, 0);

    static const char* const labels[] = {"Axis",        "Display",     "Fast Speed", "Slow Speed",
                                         "Max. Travel", "Min. Travel", "Deadband",   "Zero"};
    // Top edges in dialog units, in step with labels and with the IDs: row 6 is the dead band, at
    // height 118 and with ID 206 or 216.
    static const int rows[] = {18, 36, 54, 70, 86, 102, 118, 134};
    for (int column = 0; column < 2; ++column) {
        // The same distance as between the two group boxes, at 5 and 115.
        const int shift = column * 110;
        const int firstId = AxisList + column * YOffset;
        for (int row = 0; row < 8; ++row) {
            auto* label = new QLabel(QString::fromLatin1(labels[row]), this);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            place(label, 10 + shift, rows[row], 40, 12, 0);
            const int id = firstId + row;
            // The first two rows are choices from a list, the other six are typed numbers.
            if (row < 2) {
                auto* list = new QComboBox(this);
                list->setMaxVisibleItems(4);  // 49 units high when open
                place(list, 53 + shift, rows[row], 50, 12, id);
            } else {
                auto* edit = new QLineEdit(this);
                place(edit, 53 + shift, rows[row], 50, 12, id);
            }
            label->setBuddy(DialogItem(this, id));
        }
        auto* flip = new DialogCheckBox(QStringLiteral("Flip Joystick"), this);
        place(flip, 30 + shift, 152, 70, 10, FlipCheck + column * YOffset);
        // The ID is captured by value, since the column counter is gone by the time the box is
        // clicked.
        connect(flip, &QCheckBox::clicked, this, [this, id = FlipCheck + column * YOffset] { command(id); });
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    place(ok, 90, 178, 40, 14, OkButton);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    place(cancel, 135, 178, 40, 14, CancelButton);
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    place(help, 180, 178, 40, 14, HelpButton);
    for (int id : {OkButton, CancelButton, HelpButton})
        connect(item<QPushButton>(this, id), &QPushButton::clicked, this, [this, id] { command(id); });
}

void ConfigDialog::showRecord(const AxisSettings& record, int firstId, int axisCount)
{
    auto* axisList = item<QComboBox>(this, firstId);
    for (int i = 1; i <= axisCount; ++i)
        axisList->addItem(QStringLiteral("Axis %1").arg(i));
    // Axes count from 1 and list entries from 0, so axis 3 of 4 selects entry 2. An axis the
    // controller doesn't have, such as 5 of 4, selects nothing.
    axisList->setCurrentIndex(record.Axis >= 1 && record.Axis <= axisCount ? record.Axis - 1 : -1);

    auto* displayList = item<QComboBox>(this, firstId + 1);
    displayList->addItems({QStringLiteral("Position"), QStringLiteral("Prog. Vel."), QStringLiteral("Follow Err.")});
    displayList->setCurrentIndex(record.Display >= 0 && record.Display <= 2 ? record.Display : -1);

    setEditText(this, firstId + 2, FormatWhole(record.FastSpeed));
    setEditText(this, firstId + 3, FormatWhole(record.SlowSpeed));
    setEditText(this, firstId + 4, FormatWhole(record.MaxTravel));
    setEditText(this, firstId + 5, FormatWhole(record.MinTravel));
    // The field's own 16 bits, so a negative dead band shows as the number
    // that reads back to it.
    setEditText(this, firstId + 6, std::to_string(static_cast<std::uint16_t>(record.DeadBand)));
    setEditText(this, firstId + 7, std::to_string(record.Zero));
    item<QCheckBox>(this, firstId + 8)->setCheckState(record.Flip ? Qt::Checked : Qt::Unchecked);
}

void ConfigDialog::takeBack(AxisSettings& record, int firstId)
{
    QWidget* self = this;
    // With nothing selected the index is -1, which makes Axis 0; showRecord shows that as no
    // selection again.
    record.Axis = static_cast<std::int16_t>(item<QComboBox>(self, firstId)->currentIndex() + 1);
    record.Display = static_cast<std::int16_t>(item<QComboBox>(self, firstId + 1)->currentIndex());
    record.FastSpeed = ParseDecimal(editText(self, firstId + 2));
    record.SlowSpeed = ParseDecimal(editText(self, firstId + 3));
    record.MaxTravel = ParseDecimal(editText(self, firstId + 4));
    record.MinTravel = ParseDecimal(editText(self, firstId + 5));
    // The low 16 bits taken as signed undo the unsigned display: a dead band of -1 is shown as
    // 65535 and comes back as -1.
    record.DeadBand = static_cast<std::int16_t>(ParseUnsignedInteger(editText(self, firstId + 6)) & 0xFFFF);
    record.Zero = ParseLongInteger(editText(self, firstId + 7));
    record.Flip = item<QCheckBox>(self, firstId + 8)->checkState() == Qt::Checked ? 1 : 0;
}

void ConfigDialog::command(int id)
{
    switch (id) {
    case OkButton:
        takeBack(x_, AxisList);
        takeBack(y_, AxisList + YOffset);
        // Comes after both records are taken, and the 1 is what RunConfigDialog tests for.
        done(1);
        break;
    case CancelButton:
        done(0);
        break;
    case FlipCheck:
    case FlipCheck + YOffset: {
        auto* box = item<QCheckBox>(this, id);
        box->setCheckState(box->checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
        break;
    }
    case HelpButton:
        WinHelp(this, "zqjoy.hlp", HelpKey, "joystick settings");
        break;
    default:
        break;
    }
}

int RunConfigDialog(QWidget* owner, const ZqApi& api, std::int16_t handle, AxisSettings& x, AxisSettings& y)
{
    ConfigDialog dialog(owner, api, handle, x, y);
    // Placed in dialog units from the owner's client origin, which lies below
    // the owner's menu bar.
    const QPoint offset = DialogUnitsToPixels(QRect(100, 50, 0, 0), BaseUnitsOf(dialog.font())).topLeft();
    // Without an owner this stays at (0, 0), and the offset alone places the dialog.
    QPoint origin;
    if (owner) {
        origin = owner->mapToGlobal(QPoint(0, 0));
        // QRect's bottom is the last row inside the rectangle, hence the 1: a bar 22 pixels high
        // at the top ends at row 21 and moves the origin down by 22. Only the owner's direct
        // children are searched, so a menu bar deeper in its widget tree doesn't count.
        if (auto* menuBar = owner->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
            origin.ry() += menuBar->geometry().bottom() + 1;
    }
    dialog.move(origin + offset);
    // Blocks its owner only, so the help window it opens stays usable.
    dialog.setWindowModality(Qt::WindowModal);
    // Closing by the title bar or Escape rejects the dialog without passing through command, so it
    // returns 0 with the records untouched, just as Cancel does.
    return dialog.exec() == 1 ? 1 : 0;
}

}  // namespace stickjog
