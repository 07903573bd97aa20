// A dialog layer over Qt Widgets: dialogs built from the templates in res/, dialog units,
// data exchange between controls and members, command routing, the dialog keys and a
// stand-in for the window's system menu.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "res/dialogtemplate.h"
#include "script/records.h"
#include "templatefont.h"

class QComboBox;
class QLineEdit;

// A rectangle whose right and bottom lie just outside it, as window rectangles are measured.
struct WinRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    friend bool operator==(const WinRect&, const WinRect&) = default;
};

// round(a * b / c), halves away from zero.
int MulDiv(int a, int b, int c);

// A handle on a window or control.
class CWnd {
public:
    CWnd() = default;
    explicit CWnd(QWidget* widget) : m_widget(widget) {}
    virtual ~CWnd() = default;

    QWidget* Widget() const { return m_widget; }
    void Attach(QWidget* widget) { m_widget = widget; }
    explicit operator bool() const { return m_widget != nullptr; }

    void EnableWindow(bool enable = true);
    bool IsWindowEnabled() const;
    // Where the control lies on the screen.
    WinRect GetWindowRect() const;
    QString GetWindowText() const;
    void SetWindowText(const QString& text);

protected:
    QPointer<QWidget> m_widget;
};

class CStatic : public CWnd {};

class CComboBox : public CWnd {
public:
    int GetCount() const;
    // The selected position, -1 when nothing is selected.
    int GetCurSel() const;
    // -1 clears the selection. Returns the new selection, or -1 for a position out of range.
    int SetCurSel(int index);
    QString GetLBText(int index) const;
    // Inserts in order when the list is sorted, else appends; returns the item's position.
    int AddString(const QString& text);
    // Shown when the pointer rests on the item in the dropped list.
    void SetItemToolTip(int index, const QString& text);

private:
    QComboBox* Combo() const;
};

class CDialog;

// One pass of data exchange between a dialog's controls and its members.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog)
    {
    }

    const bool m_bSaveAndValidate;  // true: controls into members
    CDialog* const m_pDlgWnd;

    QWidget* PrepareCtrl(int id);
    QLineEdit* PrepareEditCtrl(int id);
    // Ends the exchange: the control last prepared gets the focus, and UpdateData
    // returns false. The reason has already been shown.
    [[noreturn]] void Fail();

private:
    QWidget* m_lastControl = nullptr;
};

void DDX_Control(CDataExchange& dx, int id, CWnd& control);
// GBK member, Unicode control.
void DDX_Text(CDataExchange& dx, int id, GbkString& value);
// Decimal with a minus sign when negative. Anything but a whole number in the signed
// 32-bit range fails the exchange with a message.
void DDX_Text(CDataExchange& dx, int id, std::int32_t& value);

// An integer as the decimal exchange reads it: blanks, an optional sign, digits, blanks.
std::optional<std::int32_t> ParseDecimal(const QString& text);

// The stand-in for the window's system menu: its items in order, 关闭 first.
class SystemMenu {
public:
    static constexpr unsigned kSeparator = 0;

    struct Item {
        unsigned id;  // kSeparator for a separator
        QString text;
        bool enabled = true;
    };

    void AppendSeparator() { m_items.push_back({kSeparator, {}}); }
    void AppendItem(unsigned id, const QString& text) { m_items.push_back({id, text}); }
    // Renames and enables or greys out the item `id`, when there is one.
    void SetItem(unsigned id, const QString& text, bool enabled)
    {
        for (Item& item : m_items) {
            if (item.id == id)
                item = {id, text, enabled};
        }
    }
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

// System command that closes a window.
constexpr unsigned SC_CLOSE = 0xF060;

class CDialog : public QDialog {
    Q_OBJECT
public:
    // The window's frame in this layer: the rectangle GetWindowRect reports is the
    // client area grown by this border and, at the top, by this caption.
    static constexpr int kFrameWidth = 3;
    static constexpr int kCaptionHeight = 30;
    // The smallest font a window takes to fit on the screen; below it texts are unreadable.
    static constexpr int kSmallestFontPixels = 9;

    struct DialogControl {
        int id;
        const res::ControlTemplate* tpl;
        QWidget* widget;
    };

    explicit CDialog(int templateId, QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the window and its controls from the template and initialises it, without
    // showing it. False when the template does not exist.
    bool Create();
    // Runs the dialog modally; the id that ended it, or -1 when it could not be created.
    int DoModal();
    void EndDialog(int result);

    // false: members into controls; true: controls into members. False when a field
    // could not be read.
    bool UpdateData(bool saveAndValidate = true);

    CWnd GetDlgItem(int id) const;
    QWidget* Control(int id) const;
    QString GetDlgItemText(int id) const;
    // The controls in template order.
    const std::vector<DialogControl>& Controls() const { return m_controls; }
    const res::DialogTemplate* Template() const { return m_template; }

    DialogBaseUnits BaseUnits() const { return m_baseUnits; }
    // A rectangle in dialog units as pixels of the client area.
    WinRect MapDialogRect(int x, int y, int cx, int cy) const;
    // The window's rectangle on the screen (see kFrameWidth).
    WinRect GetWindowRect() const;

    // Null when the window has no system menu.
    SystemMenu* GetSystemMenu() { return m_hasSystemMenu ? &m_systemMenu : nullptr; }
    // Opens the system menu at `globalPos` and carries out the chosen command. Besides
    // Alt+Space it opens with the Menu key and Shift+F10, which desktops leave to windows.
    void ShowSystemMenu(const QPoint& globalPos);
    void SetIcon(const QIcon& icon, bool bigIcon);

protected:
    enum class Notify { Clicked, SelChange };

    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange&) {}
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnSysCommand(unsigned id, long param);

    // Routes a control's notification to its handler, else to OnOK / OnCancel.
    void OnCommand(int id, Notify code);

    template <class T>
    void OnClicked(int id, void (T::*handler)())
    {
        Map(id, id, Notify::Clicked, [this, handler](int) { (static_cast<T*>(this)->*handler)(); });
    }
    template <class T>
    void OnClickedRange(int first, int last, void (T::*handler)(int))
    {
        Map(first, last, Notify::Clicked, [this, handler](int id) { (static_cast<T*>(this)->*handler)(id); });
    }
    template <class T>
    void OnSelChange(int id, void (T::*handler)())
    {
        Map(id, id, Notify::SelChange, [this, handler](int) { (static_cast<T*>(this)->*handler)(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Handler {
        int first;
        int last;
        Notify code;
        std::function<void(int)> call;
    };

    void Map(int first, int last, Notify code, std::function<void(int)> call);
    QWidget* CreateControl(const res::ControlTemplate& tpl);
    bool HandleDialogKey(QObject* target, QKeyEvent* event);
    // Whether `event`'s keys are one of the window's own shortcuts (QShortcut children).
    bool IsOwnShortcut(const QKeyEvent* event) const;
    int DefaultCommandId() const;
    void PlaceWindow();
    bool IsStatic(const QWidget* widget) const;

    const res::DialogTemplate* m_template;
    QPointer<QWidget> m_requestedParent;
    QFont m_font;
    DialogBaseUnits m_baseUnits{1, 1};
    std::vector<DialogControl> m_controls;
    std::vector<Handler> m_handlers;
    SystemMenu m_systemMenu;
    bool m_hasSystemMenu = false;
    bool m_created = false;
    bool m_ending = false;
};
