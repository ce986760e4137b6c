// shell: placeholder.
