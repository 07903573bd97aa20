// Data exchange between a dialog's fields and its members: GBK texts and decimal numbers, in
// bulk, in one direction at a time.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "script/records.h"

class CDialog;
class CWnd;
class QLineEdit;
class QWidget;

// Thrown by CDataExchange::Fail and caught by CDialog::UpdateData.
struct DataExchangeFailure {};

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
