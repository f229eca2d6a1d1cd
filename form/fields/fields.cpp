// The field table: for each of the seventeen fields its id, its kind, its
// cells on the form screen and its labels on the form and in the file. Data
// alone, in a library of its own, so that the end-to-end tests read the form
// off a terminal by the same table.
#include "fields.h"

// Where each field lies on the form screen and how the application file
// labels it. The form screen image draws its brackets at exactly these cells.
const FieldSpec field_specs[field_count] = {
    {handle_field, FieldKind::Text, 6, 13, 74, 14, "NaMe", "HaNDLe"},
    {real_name_field, FieldKind::Text, 7, 18, 74, 19, "ReaL NaMe", "ReaL NaMe"},
    {voice_field, FieldKind::Text, 8, 21, 74, 22, "VoiCe NuMBeR", "VoiCe #"},
    {data_field, FieldKind::Text, 9, 20, 74, 21, "DaTa NuMBeR", "DaTa #"},
    {board_name_field, FieldKind::Text, 13, 13, 74, 14, "NaMe", "BoaRD NaMe"},
    {board_number_field, FieldKind::Text, 14, 15, 30, 16, "NuMBeR", "BoaRD #"},
    {storage_field, FieldKind::Text, 14, 46, 54, 47, "SToRaGe SPaCe", "SToRaGe SPaCe"},
    {baud_field, FieldKind::Text, 14, 64, 74, 65, "MaX BPS", "MaX BauD"},
    {nets_field, FieldKind::Text, 15, 13, 74, 14, "NeTS", "NeTS"},
    {affiliations_field, FieldKind::Text, 16, 27, 74, 28, "Group aFFiLiaTioNS", "aFFiLiaTioNS"},
    {dist_site_field, FieldKind::Checkbox, 20, 20, 22, 21, "Dist Site", "Dist Site"},
    {courier_field, FieldKind::Checkbox, 21, 20, 22, 21, "Courier", "Courier"},
    {artist_field, FieldKind::Checkbox, 22, 20, 22, 21, "Artist", "Artist"},
    {coder_field, FieldKind::Checkbox, 23, 20, 22, 21, "Programmer", "Coder"},
    {address1_field, FieldKind::Text, 20, 40, 74, 41, "Address1", "aDDReSS"},
    {address2_field, FieldKind::Text, 21, 40, 74, 41, "Address2", nullptr},
    {address3_field, FieldKind::Text, 22, 45, 74, 46, "City, St, Zip", nullptr},
};
