// The key decoder's tables: which terminal sequence, final byte or code is
// which PC key, and the look-up that finds a row in each. A file of their
// own, so that key_decoder.cpp reads as the state machine it is; a table
// grows here when a terminal sends a key in a form not yet known.
#include "key_decoder_tables.h"

#include <cstddef>

namespace {

// A column of a table's rows.
template <typename Row, typename Value>
using Column = Value Row::*;

// The first row whose column holds the value; null when none does.
template <typename Row, std::size_t count, typename Value>
const Row* find_row(const Row (&table)[count], Column<Row, Value> column, Value value) {
    for (const Row& row : table)
        if (row.*column == value) return &row;
    return nullptr;
}

constexpr KittyKeypadKey kitty_keypad[] = {
    {57399, '0', {}},          {57400, '1', {}},        {57401, '2', {}},          {57402, '3', {}},
    {57403, '4', {}},          {57404, '5', {}},        {57405, '6', {}},          {57406, '7', {}},
    {57407, '8', {}},          {57408, '9', {}},        {57409, '.', {}},          {57410, '/', {}},
    {57411, '*', {}},          {57412, '-', {}},        {57413, '+', {}},          {57414, '\r', {}},
    {57415, '=', {}},          {57416, ',', {}},        {57417, 0, PcKey::Left},   {57418, 0, PcKey::Right},
    {57419, 0, PcKey::Up},     {57420, 0, PcKey::Down}, {57421, 0, PcKey::PageUp}, {57422, 0, PcKey::PageDown},
    {57423, 0, PcKey::Home},   {57424, 0, PcKey::End},  {57425, 0, PcKey::Insert}, {57426, 0, PcKey::Delete},
    {57427, 0, PcKey::Centre},  // KP_BEGIN
};

constexpr CtrlCharacter ctrl_characters[] = {
    {'c', InputKind::BreakRequest, 0}, {'z', InputKind::SuspendRequest, 0}, {'\\', InputKind::QuitRequest, 0},
    {'[', InputKind::Key, 27},         {']', InputKind::Key, 29},
};

constexpr EditingCode editing_codes[] = {{27, 27}, {13, 13}, {9, 9}, {8, 8}, {127, 8}};

constexpr TildeKey tilde_keys[] = {
    {1, PcKey::Home, false},   {2, PcKey::Insert, false},   {3, PcKey::Delete, false}, {4, PcKey::End, false},
    {5, PcKey::PageUp, false}, {6, PcKey::PageDown, false}, {7, PcKey::Home, false},   {8, PcKey::End, false},
    {11, PcKey::F1, false},    {12, PcKey::F2, false},      {13, PcKey::F3, false},    {14, PcKey::F4, false},
    {15, PcKey::F5, false},    {17, PcKey::F6, false},      {18, PcKey::F7, false},    {19, PcKey::F8, false},
    {20, PcKey::F9, false},    {21, PcKey::F10, false},     {23, PcKey::F11, false},   {24, PcKey::F12, false},
    {25, PcKey::F3, true},     {26, PcKey::F4, true},       {28, PcKey::F5, true},     {29, PcKey::F6, true},
    {31, PcKey::F7, true},     {32, PcKey::F8, true},       {33, PcKey::F9, true},     {34, PcKey::F10, true},
};

constexpr TildeFinal tilde_finals[] = {
    {'~', 0},
    {'$', modifier_shift},
    {'^', modifier_ctrl},
    {'@', modifier_ctrl | modifier_shift},
};

constexpr LetterKey letter_keys[] = {
    {'A', PcKey::Up},   {'B', PcKey::Down}, {'C', PcKey::Right},  {'D', PcKey::Left},
    {'H', PcKey::Home}, {'F', PcKey::End},  {'E', PcKey::Centre}, {'P', PcKey::F1},
    {'Q', PcKey::F2},   {'R', PcKey::F3},   {'S', PcKey::F4},
};

constexpr Ss3KeypadKey ss3_keypad[] = {
    {'p', '0'}, {'q', '1'},  {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'},
    {'y', '9'}, {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'}, {'X', '='},
};

}  // namespace

const KittyKeypadKey* kitty_keypad_key(int code) { return find_row(kitty_keypad, &KittyKeypadKey::code, code); }
const CtrlCharacter* ctrl_character(int code) { return find_row(ctrl_characters, &CtrlCharacter::code, code); }
const EditingCode* editing_code(int code) { return find_row(editing_codes, &EditingCode::code, code); }
const TildeKey* tilde_key(int number) { return find_row(tilde_keys, &TildeKey::number, number); }
const TildeFinal* tilde_final(unsigned char final) { return find_row(tilde_finals, &TildeFinal::final, final); }
const LetterKey* letter_key(unsigned char final) { return find_row(letter_keys, &LetterKey::final, final); }
const Ss3KeypadKey* ss3_keypad_key(unsigned char final) { return find_row(ss3_keypad, &Ss3KeypadKey::final, final); }
