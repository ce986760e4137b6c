// pc: placeholder until the library lands.
