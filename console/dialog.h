// A dialog layer over Qt Widgets: dialogs built from the templates in res/ and sized in dialog
// units, run modally, with command routing, the dialog keys (dialogkeys.cpp) and the window menu
// that stands in for the system menu. Its controls are in controls.h, data exchange in
// dataexchange.h.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include "controls.h"
#include "dataexchange.h"
#include "res/dialogtemplate.h"
#include "templatefont.h"

class QAction;
class QMenu;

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
        QWidget* widget;  // null for the serial control, which has no window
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

    // The window menu, the stand-in for the system menu: 关闭 first, then what the window adds.
    // Null when the template gives the window no system menu.
    QMenu* WindowMenu() const { return m_windowMenu; }
    // Puts `action` at the end of the window menu, and its shortcuts on the window: they work
    // wherever the focus is in it, a field's own use of the same keys notwithstanding.
    void AddToWindowMenu(QAction* action);
    void AddWindowMenuSeparator();
    // Opens the window menu at `globalPos`; the chosen action carries itself out. Besides
    // Alt+Space it opens with the Menu key and Shift+F10, which desktops leave to windows.
    void ShowWindowMenu(const QPoint& globalPos);
    void SetIcon(const QIcon& icon, bool bigIcon);

protected:
    enum class Notify { Clicked, SelChange };

    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange&) {}
    virtual void OnOK();
    virtual void OnCancel();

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
    // Whether `event`'s keys are the shortcut of one of the window's own actions, greyed out or not.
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
    // 关闭 alone, in a menu of the window's own; Create calls it for a template with a system menu.
    void CreateWindowMenu();
    QMenu* m_windowMenu = nullptr;
    bool m_created = false;
    bool m_ending = false;
};
