// kt5sim placeholder
