#pragma once

#include <cstddef>
#include <span>

namespace vcl {

class TForm;

// Reads a stored definition into `form`: sets its properties, creates the components it lists
// (by class name, through the class registry) owned by the form, sets theirs, binds each event
// to the form's handler of that name and each published field of the form to the object of its
// name, then tells every component, the form last, that it is loaded. Throws EReadError naming
// the line, the object and the property of the fault; the components created by then are
// destroyed again.
void LoadForm(TForm& form, std::span<const std::byte> definition);

} // namespace vcl
