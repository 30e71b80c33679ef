#pragma once
// What DocumentLayout knows of a paragraph, kept in the paragraph's user data: its user state
// is the editor's (a syntax highlighter keeps its own there). The state is the layout's
// generation the paragraph was laid out in (never below 1), or DocumentLayout::estimatedState
// of its estimated lines; -1 when the layout has not seen it yet.

#include <QTextBlock>
#include <QTextObject>

namespace tesmo::richedit {

class BlockState : public QTextBlockUserData {
public:
  explicit BlockState(int state) : m_state(state) {}
  int state() const { return m_state; }
  void setState(int state) { m_state = state; }

  static int of(const QTextBlock &block)
  {
    const auto *data = dynamic_cast<const BlockState *>(block.userData());
    return data ? data->m_state : -1;
  }
  static void set(QTextBlock &block, int state)
  {
    if (auto *data = dynamic_cast<BlockState *>(block.userData()))
      data->m_state = state;
    else
      block.setUserData(new BlockState(state)); // the block owns it
  }

private:
  int m_state;
};

} // namespace tesmo::richedit
