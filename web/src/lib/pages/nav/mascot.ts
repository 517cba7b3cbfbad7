export const mascotImages = {
	happy: '/quarvic/happy.png',
	angry: '/quarvic/angry.png',
	thinking: '/quarvic/thinking.png',
	idea: '/quarvic/idea.png',
	working: '/quarvic/working.png',
	neutral: '/quarvic/neutral.png',
	hello: '/quarvic/hello.png',
	phone: '/quarvic/phone.png',
	reading: '/quarvic/reading.png',
	spotlight: '/quarvic/spotlight.png',
	workplan: '/quarvic/workplan.png'
} as const;

export type MascotState = keyof typeof mascotImages;

/** The picture of a state; undefined for a state that has none. */
export function mascotSource(state: string): string | undefined {
	return Object.hasOwn(mascotImages, state) ? mascotImages[state as MascotState] : undefined;
}

/** The inline style of the image: a square of `size` × 1.5 rem, with or without the glow. */
export function mascotStyle(size: number, glow: boolean): string {
	const side = `${size * 1.5}rem`;
	const shadow = glow
		? 'filter: drop-shadow(0 0 20px rgba(255, 255, 255, 0.9)) drop-shadow(0 0 40px rgba(255, 255, 255, 0.6));'
		: '';
	return `width: ${side}; height: ${side}; object-fit: contain; display: inline-block;${shadow}`;
}
