/*
 * Builds the tree once, on the first call, and hands every caller the same constant list; in
 * requests of 32768 bytes, core.dll takes four.
 */
#include "support/test_tree.h"

#include <string>

const std::vector<payload_test::Entry>& six_file_tree() {
  static const std::vector<payload_test::Entry> tree = {
      {u"app.exe", "MZ program"},
      {u"readme.txt", "read me"},
      {u"empty.dat", ""},
      {u"lib\\core.dll", std::string(100000, 'c')},
      {u"lib\\plugins\\one.dll", "one"},
      {u"lib\\plugins\\two.dll", "two"},
  };
  return tree;
}
