/*
 * Lets the operator type a duration or build it with step buttons, and closes with OK only for a
 * value that fits 16 bits. The buttons read the field into m_nMilliseconds, change it and write it
 * back, so typed text and clicks work on the same number.
 */
#include "durationdlg.h"

#include <QLineEdit>

#include "res/resource.h"
#include "seams.h"
#include "winapp.h"

CDurationDlg::CDurationDlg(QWidget* parent) : CDialog(IDD_DURATION, parent)
{
    OnClicked(IDC_PLUS_100, &CDurationDlg::OnPlus100);
    OnClicked(IDC_PLUS_10, &CDurationDlg::OnPlus10);
    OnClicked(IDC_PLUS_1, &CDurationDlg::OnPlus1);
    OnClicked(IDC_CLEAR, &CDurationDlg::OnClear);
    OnClicked(IDC_MINUS_100, &CDurationDlg::OnMinus100);
    OnClicked(IDC_MINUS_10, &CDurationDlg::OnMinus10);
    OnClicked(IDC_MINUS_1, &CDurationDlg::OnMinus1);
}

void CDurationDlg::DoDataExchange(CDataExchange& dx)
{
    DDX_Text(dx, IDC_MILLISECONDS, m_nMilliseconds);
}

void CDurationDlg::OnOK()
{
    // If the field cannot be read, the dialog stays open.
    if (!UpdateData(true))
        return;
    // A command's duration is 16 bits: anything else would be cut to another number.
    if (m_nMilliseconds < 0 || m_nMilliseconds > 65535) {
        ShowMessage(QStringLiteral("请输入 0 到 65535 之间的整数。"), this);
        if (auto* edit = qobject_cast<QLineEdit*>(Control(IDC_MILLISECONDS))) {
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
        }
        return;
    }
    EndDialog(IDOK);
}

void CDurationDlg::Add(std::int32_t step)
{
    UpdateData(true);
    // Computed unsigned, so a step past the largest value wraps instead of overflowing;
    // OK then refuses anything outside 0 to 65535.
    m_nMilliseconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nMilliseconds) +
                                                static_cast<std::uint32_t>(step));
    UpdateData(false);
}

void CDurationDlg::Subtract(std::int32_t step)
{
    UpdateData(true);
    // A step larger than the value is ignored, not cut to zero: 150 less 100 gives 50, and another
    // 100 leaves 50.
    if (m_nMilliseconds >= step)
        m_nMilliseconds -= step;
    UpdateData(false);
}

void CDurationDlg::OnClear()
{
    // The field is not read first, so even unreadable text is replaced by 0.
    m_nMilliseconds = 0;
    UpdateData(false);
}

std::uint16_t AskDuration()
{
    CDurationDlg dialog(AfxGetMainWnd());
    if (dialog.DoModal() != IDOK)
        return 100;
    // Loses nothing, because OnOK() let through only 0 to 65535.
    return static_cast<std::uint16_t>(dialog.m_nMilliseconds);
}
