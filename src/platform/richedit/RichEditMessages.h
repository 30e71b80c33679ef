#pragma once
// Messages of the rich edit control that callers send through TRichEdit::Perform, with the
// values callers rely on.

#include <QtGlobal>

inline constexpr quint32 EM_SCROLLCARET = 1073;     // (0, 0): the caret scrolled into view
inline constexpr quint32 EM_GETOLEINTERFACE = 1084; // (0, IRichEditOle **): nonzero, the interface AddRef'd
inline constexpr quint32 EM_SETOLECALLBACK = 1094;  // (0, IRichEditOleCallback *): kept and called from then on
